// Browser tests of the web pages: Debian's chromium, headless, driven through puppeteer-core,
// against the site served on 127.0.0.1 as a visitor's browser would load it.
//
//   node tests/web/browser_test.mjs --site build/web --module-writer PATH --moonpost-pc PATH
//        --modplay PATH [--shots DIR] [--only TEXT] [--advert-out DIR]
//
// --only runs the tests whose names contain TEXT; --advert-out (the out/ folder of an advert's
// build) adds the test of its one-file page.
// Nothing here asserts speed: every wait is for a condition, with a generous time-out, and the
// times measured (first picture after the click) are only printed. A browser that cannot start
// fails the run, saying why. The last line counts the tests: "N passed, N failed".
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gunzipSync, gzipSync } from 'node:zlib';
import { kChromium, kLong, launch, openPage, serve } from './browser.mjs';
import { checkShow } from './picture_checks.mjs';

function options() {
  const o = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument: ${argv[i]}`);
    o[argv[i].slice(2)] = argv[i + 1];
  }
  for (const need of ['site', 'module-writer', 'moonpost-pc', 'modplay']) {
    if (!o[need]) throw new Error(`--${need} is required`);
  }
  return o;
}

const status = (page) => page.evaluate(() => window.moonpostStatus());
const text = (page, id) => page.$eval(`#${id}`, (e) => e.textContent);

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

// What moonpost-pc prints for a run with this command tail, as the terminal shows it.
function nativeAdvert(moonpostPc, tail) {
  const run = spawnSync(moonpostPc, ['--headless', '--esc-at', '4s', '--', ...tail], { encoding: 'utf8' });
  expect(run.status === 0, `moonpost-pc failed: ${run.stderr}`);
  return run.stdout.replace(/\r\n/g, '\n');
}

// The page's picture, from a screenshot of its canvas, brought back to 320x200 (nearest).
async function canvasPixels(page, shotPath) {
  const canvas = await page.$('canvas');
  const png = await canvas.screenshot({ encoding: 'base64' });
  if (shotPath) writeFileSync(shotPath, Buffer.from(png, 'base64'));
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 320;
    c.height = 200;
    const g = c.getContext('2d');
    g.imageSmoothingEnabled = false;
    g.drawImage(img, 0, 0, 320, 200);
    return { shot: [img.width, img.height], rgba: Array.from(g.getImageData(0, 0, 320, 200).data) };
  }, png);
}

// The show's picture, checked. The logo turns: seen edge-on it is a thin line with hardly any gold,
// so a picture that fails only there is taken again a few frames later (the edge-on moments are
// a quarter turn apart, far more than the frames waited). Any other fault fails at once.
async function expectShow(page, shotPath) {
  for (let attempt = 1; ; ++attempt) {
    const picture = await canvasPixels(page, shotPath);
    try {
      checkShow(picture.rgba);
      return picture;
    } catch (e) {
      if (attempt === 3 || !/no logo in the playfield/.test(e.message) || /;/.test(e.message)) throw e;
      const seen = await page.evaluate(() => window.moonpostStatus().frames);
      await page.waitForFunction((n) => window.moonpostStatus().frames >= n + 8, { timeout: kLong }, seen);
    }
  }
}

const kPhone = { width: 375, height: 667, hasTouch: true, isMobile: true };

// The elements matching `selector` that stick out of `container` (each as "what: how").
async function expectInside(page, selector, container) {
  const out = await page.evaluate((sel, box) => {
    const outer = document.querySelector(box).getBoundingClientRect();
    return [...document.querySelectorAll(sel)].filter((e) => {
      const r = e.getBoundingClientRect();
      return r.left < outer.left || r.top < outer.top || r.right > outer.right || r.bottom > outer.bottom;
    }).map((e) => `${e.id || e.tagName}: ${JSON.stringify(e.getBoundingClientRect())} outside ${JSON.stringify(outer)}`);
  }, selector, container);
  expect(out.length === 0, `${selector} do not fit in ${container}: ${out.join('; ')}`);
}

async function pressKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((r) => setTimeout(r, 150));
  await page.keyboard.up(key);
}

async function introWithSound(browser, o, url) {
  const asked = [];
  const page = await openPage(browser, `${url}index.html`, { before: (p) => p.on('request', (r) => asked.push(r.url())) });
  // Moonpost's advert is built in: the page asks for no data file.
  expect(!asked.some((u) => u.endsWith('/advert.bin')), "Moonpost's own page asked for advert.bin");
  expect(await page.evaluate(() => document.activeElement.id) === 'start', 'the start button is not focused');
  await expectInside(page, '#bar button', '#bar');
  const clicked = Date.now();
  await page.click('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames > 0, { timeout: kLong });
  console.log(`#   first picture ${Date.now() - clicked} ms after the click`);
  // A few seconds of show: the logo is in the playfield and the music has started.
  await page.waitForFunction(() => window.moonpostStatus().frames >= 120 && window.moonpostStatus().soundBytes > 0,
                             { timeout: kLong });
  const picture = await expectShow(page, o.shots && join(o.shots, 'intro.png'));
  expect(Math.abs(picture.shot[0] / picture.shot[1] - 4 / 3) < 0.01, `the canvas is not 4:3: ${picture.shot}`);
  const before = await status(page);
  await page.waitForFunction((b) => window.moonpostStatus().soundBytes > b, { timeout: kLong }, before.soundBytes);
  // Full screen keeps Esc for the program (Keyboard Lock, which this browser grants).
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.getElementById('notice').textContent ===
                             'Esc goes to the show; hold Esc to leave full screen.', { timeout: kLong });
  await pressKey(page, 'Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const shown = (await text(page, 'console')).replace(/\n$/, '');
  const expected = nativeAdvert(o['moonpost-pc'], []).replace(/\n$/, '');
  expect(shown === expected, `the page shows\n${shown}\nbut the terminal shows\n${expected}`);
  expect(await page.$eval('#again', (e) => !e.hidden), 'no "run again" button after the show');
  console.log(`#   status at the end: ${JSON.stringify(await status(page))}`);
  if (o.shots) await page.screenshot({ path: join(o.shots, 'advert.png') });
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

async function introWithoutSound(browser, o, url) {
  const page = await openPage(browser, `${url}index.html`);
  await page.click('input[name="sound"][value="off"]');
  await page.click('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames >= 60, { timeout: kLong });
  await expectShow(page, null);
  // A quick tap: down and up reach the page together, and the program must still see the press.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const end = await status(page);
  expect(end.soundBytes === 0, `sound was played with sound off: ${end.soundBytes} bytes`);
  const shown = (await text(page, 'console')).replace(/\n$/, '');
  const expected = nativeAdvert(o['moonpost-pc'], ['/no']).replace(/\n$/, '');
  expect(shown === expected, `the page shows\n${shown}\nbut the terminal shows\n${expected}`);
  // "Run again" starts the program anew in the same page, with the sound chosen anew.
  await page.click('#text input[name="sound"][value="on"]');
  await page.click('#again');
  await page.waitForFunction(() => !window.moonpostStatus().ended && window.moonpostStatus().soundBytes > 0,
                             { timeout: kLong });
  await pressKey(page, 'Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const withSound = nativeAdvert(o['moonpost-pc'], []).replace(/\n$/, '');
  expect((await text(page, 'console')).replace(/\n$/, '') === withSound, 'the second run (with sound) ended differently');
  await page.close();
}

// A phone: a tap starts the show, a tap on the show brings up its bar, and "End" ends it.
async function introOnPhone(browser, o, url) {
  const page = await openPage(browser, `${url}index.html`, { viewport: kPhone });
  const hint = await text(page, 'hint');
  expect(/tap the show/i.test(hint), `the hint does not say how to end the show by touch: ${hint}`);
  await page.tap('input[name="sound"][value="off"]');
  await page.tap('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames >= 30, { timeout: kLong });
  expect(await page.$eval('#touchbar', (e) => e.hidden), 'the touch bar is up before any tap on the show');
  // A double tap is two taps (the bar up and away again), not a double-click into full screen.
  const box = await (await page.$('canvas')).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  const afterDouble = await page.evaluate(() => ({ full: !!document.fullscreenElement,
                                                   bar: !document.getElementById('touchbar').hidden }));
  expect(!afterDouble.full && !afterDouble.bar, `after a double tap: ${JSON.stringify(afterDouble)}`);
  await page.tap('canvas');
  await page.waitForSelector('#touchbar:not([hidden])', { timeout: kLong });
  await expectInside(page, '#touchbar button', 'body');
  await page.tap('#touch-fullscreen');
  await page.waitForFunction(() => !!document.fullscreenElement, { timeout: kLong });
  await page.tap('#end');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const shown = (await text(page, 'console')).replace(/\n$/, '');
  const expected = nativeAdvert(o['moonpost-pc'], ['/no']).replace(/\n$/, '');
  expect(shown === expected, `the page shows\n${shown}\nbut the terminal shows\n${expected}`);
  expect(await page.$eval('#again', (e) => !e.hidden), 'no "run again" button after the show');
  await expectInside(page, '#text', 'body');
  expect(await page.$eval('#console', (e) => e.scrollWidth <= e.clientWidth), 'the advert is wider than the phone');
  if (o.shots) await page.screenshot({ path: join(o.shots, 'phone-advert.png') });
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

// moonpost.html, everything in one file, opened from disk: the show and the advert.
async function singleFileFromDisk(browser, o) {
  const page = await openPage(browser, pathToFileURL(resolve(o.site, 'moonpost.html')).href);
  await page.click('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames >= 60 && window.moonpostStatus().soundBytes > 0,
                             { timeout: kLong });
  await expectShow(page, null);
  await pressKey(page, 'Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const shown = (await text(page, 'console')).replace(/\n$/, '');
  const expected = nativeAdvert(o['moonpost-pc'], []).replace(/\n$/, '');
  expect(shown === expected, `the page shows\n${shown}\nbut the terminal shows\n${expected}`);
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

// An advert's one-file page (--advert-out: the out/ folder of `./dev advert build`), opened from
// disk: it names the advert's program, runs its show and ends with the advert's screen, as
// moonpost-pc prints it for the advert's program; with a byte of its advert changed it says in one
// sentence that the advert is damaged and does not start.
async function advertPageFromDisk(browser, o, url, work) {
  const out = resolve(o['advert-out']);
  const name = readdirSync(out).find((f) => /^[a-z0-9_-]+\.html$/.test(f));
  expect(name, `no NAME.html in ${out}`);
  const program = name.replace(/\.html$/, '');
  const page = await openPage(browser, pathToFileURL(join(out, name)).href);
  const said = await page.evaluate(() => document.querySelector('#sound code').textContent);
  expect(said === `${program} /no`, `the sound choice says "${said}"`);
  await page.click('#start');
  // Its own logo: not Moonpost's picture, so only its frames are counted here.
  await page.waitForFunction(() => window.moonpostStatus().frames >= 30, { timeout: kLong });
  await pressKey(page, 'Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const shown = (await text(page, 'console')).replace(/\n$/, '');
  const run = spawnSync(o['moonpost-pc'], ['--dir', out, '--headless', '--esc-at', '4s'], { encoding: 'utf8' });
  expect(run.status === 0, `moonpost-pc --dir ${out} failed: ${run.stderr}`);
  const expected = run.stdout.replace(/\r\n/g, '\n').replace(/\n$/, '');
  expect(shown === expected, `the page shows\n${shown}\nbut moonpost-pc shows\n${expected}`);
  expect(shown !== nativeAdvert(o['moonpost-pc'], []).replace(/\n$/, ''), "the page shows Moonpost's own advert");
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();

  // The advert's data with one byte changed inside its block (the last picture): still gzip, but
  // its CRC-32 no longer matches. Rebuilt the way the page was packed.
  const html = readFileSync(join(out, name), 'utf8');
  const [before, rest] = html.split('id="inlined-advert" data-packed="gzip">');
  expect(rest, 'the page carries no packed advert');
  const end = rest.indexOf('</script>');
  const bytes = gunzipSync(Buffer.from(rest.slice(0, end), 'base64'));
  bytes[bytes.length - 100] ^= 0x01;
  const damaged = join(work, 'damaged.html');
  writeFileSync(damaged, `${before}id="inlined-advert" data-packed="gzip">${gzipSync(bytes).toString('base64')}${rest.slice(end)}`);
  const broken = await openPage(browser, pathToFileURL(damaged).href, { ready: 'no' });
  const why = await text(broken, 'why');
  const sentence = "The page's advert (advert.bin) is damaged, so the show cannot start: its advert block is damaged (its CRC-32 does not match).";
  expect(why === sentence, `the damaged page says "${why}"`);
  await broken.close();

  // The advert's site, served: it loads advert.bin beside the page, and says so when it cannot.
  const site = await serve(join(out, 'web'));
  try {
    const served = await openPage(browser, `${site.url}index.html`);
    const named = await served.evaluate(() => document.querySelector('#sound code').textContent);
    expect(named === `${program} /no`, `the served page's sound choice says "${named}"`);
    expect(served.problems.length === 0, served.problems.join('; '));
    await served.close();
    const missing = await openPage(browser, `${site.url}index.html`, { ready: 'no', before: async (p) => {
      await p.setRequestInterception(true);
      p.on('request', (r) => (r.url().endsWith('/advert.bin') ? r.respond({ status: 404, body: 'not here' }) : r.continue()));
    } });
    const missingWhy = await text(missing, 'why');
    expect(missingWhy === 'The page could not load its advert (advert.bin) from the site.',
           `without advert.bin the page says "${missingWhy}"`);
    await missing.close();
  } finally {
    site.stop();
  }
}

// Pages that cannot start say why in one sentence, and never show the runtime's own text; one
// without WebAudio starts with the sound off, saying so.
async function introCannotStart(browser, o, url) {
  const cases = [
    ['a site without intro.wasm', `${url}index.html`, async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (r) => (r.url().endsWith('/intro.wasm') ? r.respond({ status: 404, body: 'not here' }) : r.continue()));
    }, "The page could not load the show's program (intro.wasm) from the site."],
    ['the served page opened from disk', pathToFileURL(resolve(o.site, 'index.html')).href, null,
     'Opened from disk, this page cannot load its program: open moonpost.html instead, or serve this folder.'],
    ['a browser without WebAssembly', `${url}index.html`,
     (page) => page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; }),
     'This browser cannot run WebAssembly, which the show needs.'],
  ];
  const wrong = [];
  for (const [name, address, before, sentence] of cases) {
    const page = await openPage(browser, address, { ready: 'no', before });
    const seen = await page.evaluate(() => ({ why: document.getElementById('why').textContent,
                                               start: document.getElementById('start').disabled,
                                               body: document.body.innerText }));
    if (seen.why !== sentence) wrong.push(`${name}: says "${seen.why}"`);
    if (!seen.start) wrong.push(`${name}: the start button is enabled`);
    if (/abort|RuntimeError|Loading…/i.test(seen.body)) wrong.push(`${name}: the page shows ${JSON.stringify(seen.body)}`);
    await page.close();
  }
  // Without WebAudio the page still starts, with the sound off, and says so.
  const silent = await openPage(browser, `${url}index.html`, {
    before: (page) => page.evaluateOnNewDocument(() => { delete globalThis.AudioContext; }) });
  const seen = await silent.evaluate(() => ({ on: document.querySelector('input[name="sound"][value="on"]').disabled,
                                             off: document.querySelector('input[name="sound"][value="off"]').checked,
                                             said: document.getElementById('message').textContent }));
  if (!seen.on || !seen.off || seen.said !== 'This browser has no Web Audio, so the show runs without sound.') {
    wrong.push(`a browser without WebAudio: ${JSON.stringify(seen)}`);
  }
  await silent.close();
  expect(wrong.length === 0, wrong.join('\n'));
}

// Drops a file on the player page as a person dragging it from a file manager would.
async function dropFile(page, name, bytes) {
  await page.evaluate((fileName, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], fileName));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, name, Array.from(bytes));
}

async function modulePage(browser, o, url, work) {
  const modulePath = join(work, 'test.mod');
  const made = spawnSync(o['module-writer'], [modulePath], { encoding: 'utf8' });
  expect(made.status === 0, `the test module was not written: ${made.stderr}`);
  const page = await openPage(browser, `${url}player.html`);
  await dropFile(page, 'test.mod', readFileSync(modulePath));
  // The status line as modplay's: title, position/pattern/row, speed, elapsed and total time, a bar.
  await page.waitForFunction(() => /^browser test {2}pos 01\/01 {2}pat 00 {2}row \d\d {2}spd 6 {2}0:0[1-7] \/ 0:08 {2}\[#+-*\]$/
    .test(document.getElementById('status').textContent), { timeout: kLong });
  const playing = await status(page);
  expect(playing.soundBytes > 0, 'no sound reached WebAudio');
  await page.click('#pause');
  await page.waitForFunction(() => document.getElementById('status').textContent.endsWith('(paused)'),
                             { timeout: kLong });
  await page.click('#pause');
  if (o.shots) await page.screenshot({ path: join(o.shots, 'player.png') });

  // A text file dropped while the module plays: modplay's reason, after the file's name.
  const textPath = join(work, 'notes.txt');
  writeFileSync(textPath, 'Call the mailbox after ten.\n'.repeat(80));
  const native = spawnSync(o.modplay, [textPath], { encoding: 'utf8' });
  const prefix = `modplay: ${textPath}: `;
  expect(native.status !== 0 && native.stderr.startsWith(prefix), `modplay did not refuse the text file: ${native.stderr}`);
  const reason = native.stderr.slice(prefix.length).trim();
  await dropFile(page, 'notes.txt', readFileSync(textPath));
  await page.waitForFunction((want) => document.getElementById('refusal').textContent === want,
                             { timeout: kLong }, `notes.txt: ${reason}`);
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

// The module page on a phone: a playlist of three files from the picker, played in turn, a text
// file among them passed over; previous and next; the ended state; the same files chosen again;
// the stopped state; a dropped folder.
async function modulePlaylist(browser, o, url, work) {
  const folder = join(work, 'folder');
  mkdirSync(join(folder, 'inner'), { recursive: true });
  const [one, two, inner] = [join(work, 'one.mod'), join(folder, 'two.mod'), join(folder, 'inner', 'three.mod')];
  for (const path of [one, two, inner]) {
    const made = spawnSync(o['module-writer'], [path, '--short'], { encoding: 'utf8' });
    expect(made.status === 0, `the test module was not written: ${made.stderr}`);
  }
  const notes = join(folder, 'notes.txt');
  writeFileSync(notes, 'Call the mailbox after ten.\n'.repeat(80));
  const paths = [one, notes, two];

  const page = await openPage(browser, `${url}player.html`, { viewport: kPhone });
  const at = (state, track) => page.waitForFunction((s, t) => {
    const now = window.moonpostStatus();
    return now.state === s && now.track === t;
  }, { timeout: kLong }, state, track);
  const buttons = async () => JSON.stringify(await page.evaluate(() => ['previous', 'play', 'pause', 'stop', 'next']
    .filter((id) => !document.getElementById(id).disabled)));
  const picker = await page.$('#file');
  await picker.uploadFile(...paths);
  await at('playing', 0);
  expect(await buttons() === '["pause","stop","next"]', `buttons while the first plays: ${await buttons()}`);
  await page.waitForFunction(() => /short test {2}pos/.test(document.getElementById('status').textContent), { timeout: kLong });
  const fits = await page.$eval('#status', (e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().right <= innerWidth);
  expect(fits, 'the status line is wider than the phone');
  // The first ends; the text file is refused and passed over; the third follows by itself.
  await at('playing', 2);
  expect((await text(page, 'refusal')).startsWith('notes.txt: not a module'), `no refusal shown: ${await text(page, 'refusal')}`);
  // Chosen by hand, the refused entry stops there; next goes on.
  await page.click('#previous');
  await at('refused', 1);
  await page.click('#next');
  await at('playing', 2);
  await at('ended', 2);
  const ended = await page.evaluate(() => {
    const bar = document.getElementById('progress');
    return { line: document.getElementById('status').textContent, now: bar.getAttribute('aria-valuenow'),
             max: bar.getAttribute('aria-valuemax'), drawn: document.getElementById('played').style.width };
  });
  expect(ended.line.endsWith('(ended)') && ended.now === ended.max && parseFloat(ended.drawn) === 100,
         `the end is not shown: ${JSON.stringify(ended)}`);
  expect(await buttons() === '["previous","play"]', `buttons at the end: ${await buttons()}`);
  if (o.shots) await page.screenshot({ path: join(o.shots, 'player-phone.png') });
  // The same files chosen again play again from the first.
  await picker.uploadFile(...paths);
  await at('playing', 0);
  await page.click('#stop');
  await at('stopped', 0);
  expect((await text(page, 'status')).endsWith('(stopped)'), `the stop is not shown: ${await text(page, 'status')}`);
  // A folder dropped (as a file manager drops it): its modules by path, the rest left out.
  const box = await (await page.$('#drop')).boundingBox();
  const client = await page.target().createCDPSession();
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await client.send('Input.dispatchDragEvent', { type, x: box.x + box.width / 2, y: box.y + box.height / 2, data });
  }
  await page.waitForFunction(() => document.getElementById('playlist').children.length === 2, { timeout: kLong });
  const list = await page.$$eval('#playlist li', (items) => items.map((i) => i.textContent));
  expect(JSON.stringify(list) === '["three.mod","two.mod"]', `the folder's playlist: ${JSON.stringify(list)}`);
  expect(await text(page, 'playlist-note') === '1 other file of the folder left out (not named like modules).',
         `the folder's note: ${await text(page, 'playlist-note')}`);
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

// A file the browser downloads into `folder` (its temporary ".crdownload" renamed), waited for.
async function downloaded(page, folder, name) {
  const path = join(folder, name);
  await page.waitForFunction(() => /^Saved /.test(document.getElementById('message').textContent), { timeout: kLong });
  for (let tries = 0; !existsSync(path); ++tries) {
    expect(tries < 900, `${name} was not downloaded`);
    await new Promise((done) => setTimeout(done, 100));
  }
  return readFileSync(path);
}

// The module page's "Save as WAV" and modplay --info's lines on commands: the short module (which
// uses a command this player ignores) shows modplay's lines, and its saved WAV file equals
// `modplay FILE -o`'s byte for byte.
async function moduleSave(browser, o, url, work) {
  const modulePath = join(work, 'saved.mod');
  const made = spawnSync(o['module-writer'], [modulePath, '--short'], { encoding: 'utf8' });
  expect(made.status === 0, `the test module was not written: ${made.stderr}`);
  const info = spawnSync(o.modplay, ['--info', modulePath], { encoding: 'utf8' });
  expect(info.status === 0, `modplay --info failed: ${info.stderr}`);
  const commands = info.stdout.slice(info.stdout.indexOf('Commands:'));
  expect(/^Commands: +1 that/.test(commands), `the module should use one command played differently: ${commands}`);
  const nativeWav = join(work, 'saved-native.wav');
  const render = spawnSync(o.modplay, [modulePath, '-o', nativeWav], { encoding: 'utf8' });
  expect(render.status === 0, `modplay -o failed: ${render.stderr}`);

  const page = await openPage(browser, `${url}player.html`);
  const downloads = join(work, 'downloads');
  mkdirSync(downloads, { recursive: true });
  const cdp = await page.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await (await page.$('#file')).uploadFile(modulePath);
  await page.waitForFunction(() => window.moonpostStatus().state === 'playing' && !document.getElementById('commands').hidden,
                             { timeout: kLong });
  expect(await text(page, 'commands') === commands, `the page's lines on commands: ${await text(page, 'commands')}`);
  // Saved while it plays: the song stops, the file is rendered and downloaded.
  await page.click('#save');
  const saved = await downloaded(page, downloads, 'saved.wav');
  expect(saved.equals(readFileSync(nativeWav)),
         `the saved WAV (${saved.length} bytes) differs from modplay -o's (${readFileSync(nativeWav).length} bytes)`);

  // Mute and solo: Ctrl+click solos channel 2 and brings all back; key 2 mutes it. The song saved
  // then equals modplay's render of the same module with --mute 2 (and not the whole mix).
  const heard = async () => (await status(page)).heard;
  await page.click('#play');
  await page.waitForFunction(() => window.moonpostStatus().state === 'playing', { timeout: kLong });
  for (const [what, want] of [['solo', 0b0010], ['all', 0b1111]]) {
    await page.keyboard.down('Control');
    await page.click('#ch2');
    await page.keyboard.up('Control');
    expect(await heard() === want, `${what}: channels heard ${await heard()}, not ${want}`);
  }
  await page.keyboard.press('2');
  expect(await heard() === 0b1101, `key 2 left the channels heard at ${await heard()}`);
  const mutedWav = join(work, 'muted-native.wav');
  expect(spawnSync(o.modplay, [modulePath, '--mute', '2', '-o', mutedWav]).status === 0, 'modplay --mute 2 -o failed');
  const mutedFolder = join(work, 'muted');
  mkdirSync(mutedFolder);
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: mutedFolder });
  await page.$eval('#message', (e) => { e.textContent = ''; });
  await page.click('#save');
  const muted = await downloaded(page, mutedFolder, 'saved.wav');
  expect(!muted.equals(saved), 'the song saved with channel 2 muted is the whole mix');
  expect(muted.equals(readFileSync(mutedWav)), 'the song saved with channel 2 muted differs from modplay --mute 2\'s');
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

// What the page hands to WebAudio, as the card's bytes (each buffer's samples are (b - 128) / 128,
// exactly), kept in window.heardBuffers in the order the buffers are started.
const recordWebAudio = (page) => page.evaluateOnNewDocument(() => {
  window.heardBuffers = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function startAndKeep(...args) {
    const b = this.buffer;
    const data = [...Array(b.numberOfChannels).keys()].map((c) => b.getChannelData(c));
    const bytes = new Uint8Array(b.length * b.numberOfChannels);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = Math.round(data[i % data.length][Math.floor(i / data.length)] * 128 + 128);
    window.heardBuffers.push(bytes);
    return start.apply(this, args);
  };
});

// The sample bytes of a WAV file modplay wrote.
function wavData(path) {
  const wav = readFileSync(path);
  for (let at = 12; at + 8 <= wav.length; at += 8 + wav.readUInt32LE(at + 4) + (wav.readUInt32LE(at + 4) & 1)) {
    if (wav.toString('latin1', at, at + 4) === 'data') return wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
  }
  throw new Error(`no data in ${path}`);
}

// Where `piece` first occurs in `bytes` at or after `from` and before `to`; -1 when it does not.
function find(bytes, piece, from, to) {
  for (let at = bytes.indexOf(piece[0], from); at >= 0 && at < to; at = bytes.indexOf(piece[0], at + 1)) {
    if (bytes.subarray(at, at + piece.length).equals(piece)) return at;
  }
  return -1;
}

// The module page (opened with `how`, openPage's options) playing a module written by
// `write_test_module FILE --rows`: a new note on channels 1 and 2 at every row.
async function playRowsModule(browser, o, url, work, how) {
  const modulePath = join(work, 'rows.mod');
  const made = spawnSync(o['module-writer'], [modulePath, '--rows'], { encoding: 'utf8' });
  expect(made.status === 0, `the test module was not written: ${made.stderr}`);
  const page = await openPage(browser, `${url}player.html`, how);
  await dropFile(page, 'rows.mod', readFileSync(modulePath));
  return { page, modulePath };
}

// The module page's bar and keys: a click on the bar (while paused, so that only the seek moves
// the time shown) goes to that time, and the bar, its accessible value and the time follow; what
// the page plays from the next row on is what `modplay --start T` plays (the sound before it, the
// card's blocks already mixed, is the old place's; each row of the module sounds new notes on
// both channels, so no note of before carries on past it); keys only: back to the start, the
// previous position, and 10 seconds on, past the end.
async function moduleSeek(browser, o, url, work) {
  const { page, modulePath } = await playRowsModule(browser, o, url, work, { before: recordWebAudio });
  await page.waitForFunction(() => window.moonpostStatus().state === 'playing' &&
                             / 0:01 \/ 0:08 /.test(document.getElementById('status').textContent), { timeout: kLong });
  const bar = await page.$('#progress');
  const box = await bar.boundingBox();
  const heardBefore = await page.evaluate(() => window.heardBuffers.length);
  // Paused, so that only the seek moves the time shown.
  await page.click('#pause');
  await page.waitForFunction(() => window.moonpostStatus().state === 'paused', { timeout: kLong });
  await page.mouse.click(box.x + box.width * 0.55, box.y + box.height / 2);
  const sought = (await status(page)).sought;
  expect(sought > 4 && sought < 4.5, `the click sought ${sought} s`);
  // The time shown and the slider's value follow.
  await page.waitForFunction(() => / 0:04 \/ 0:08 /.test(document.getElementById('status').textContent), { timeout: kLong });
  const slider = await page.$eval('#progress', (e) => ({ role: e.getAttribute('role'), now: e.getAttribute('aria-valuenow'),
                                                          text: e.getAttribute('aria-valuetext') }));
  expect(slider.role === 'slider' && slider.now === '4' && /^0:04 of 0:08$/.test(slider.text),
         `the slider after the seek: ${JSON.stringify(slider)}`);
  await page.click('#pause');
  // Two seconds of what the page played after the click.
  const need = 2 * 2 * 16667;  // bytes: stereo at 16,667 Hz
  await page.waitForFunction((n, want) => window.heardBuffers.slice(n).reduce((sum, b) => sum + b.length, 0) >= want,
                             { timeout: kLong }, heardBefore, need);
  const played = Buffer.concat((await page.evaluate((n) => window.heardBuffers.slice(n).map((b) => Array.from(b)), heardBefore))
    .map((b) => Buffer.from(b)));
  const wavPath = join(work, 'rows.wav');
  const native = spawnSync(o.modplay, [modulePath, '--start', String(sought), '-o', wavPath], { encoding: 'utf8' });
  expect(native.status === 0, `modplay --start failed: ${native.stderr}`);
  const rendered = wavData(wavPath);
  // The render's first second of sound (after the silence before its first row) in pieces: the
  // page's sound has them all, the first within a second of the click (before it: the old
  // place's blocks, already mixed), the others as far after it as in the render (give or take the
  // byte each of the card's blocks leaves unheard; a piece is shorter than a block). The notes
  // are square waves, so a piece may occur more than once: every place of the first is tried.
  const kPiece = 400, kStep = 4000, kSlack = 16, kSecond = 2 * 16667;
  const first = rendered.findIndex((b) => b !== 128);
  expect(first >= 0 && first + kSecond <= rendered.length, `modplay --start ${sought} rendered no second of sound`);
  const pieces = [];
  for (let at = first; at + kPiece <= first + kSecond; at += kStep) pieces.push(rendered.subarray(at, at + kPiece));
  const follows = (start) => pieces.slice(1).every((piece, i) => {
    const want = start + (i + 1) * kStep;
    return find(played, piece, want - kSlack, want + kSlack) >= 0;
  });
  let start = find(played, pieces[0], 0, kSecond);
  while (start >= 0 && !follows(start)) start = find(played, pieces[0], start + 1, kSecond);
  expect(start >= 0, `the page's sound in the second after the seek is not modplay --start ${sought}'s`);
  console.log(`#   the sought place heard ${((start - first) / kSecond).toFixed(2)} s of sound after the click`);
  // Keys only, on the slider: comma is 10 seconds back (here the song's start), the left arrow
  // the previous position (the first again), full stop 10 seconds on: past the end, the file is over.
  await page.focus('#progress');
  await page.keyboard.press(',');
  await page.waitForFunction(() => / 0:00 \/ 0:08 /.test(document.getElementById('status').textContent) &&
                             document.getElementById('progress').getAttribute('aria-valuenow') === '0', { timeout: kLong });
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('.');
  await page.waitForFunction(() => window.moonpostStatus().state === 'ended', { timeout: kLong });
  const end = await page.$eval('#progress', (e) => [e.getAttribute('aria-valuenow'), e.getAttribute('aria-valuemax')]);
  expect(end[0] === end[1] && end[1] === '8', `the slider at the end: ${end}`);
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

// The live view on a phone: its button shows modplay's lines (the pattern's rows in tracker
// notation, the playing one marked, a meter per channel, "muted" for a channel muted) inside the
// screen; a tap on the bar seeks; key v hides the view.
async function moduleLiveView(browser, o, url, work) {
  const { page } = await playRowsModule(browser, o, url, work, { viewport: kPhone });
  await page.waitForFunction(() => window.moonpostStatus().state === 'playing', { timeout: kLong });
  await page.tap('#live');
  // Channel 1 plays a new note each row, channel 2 one seven semitones on; 3 and 4 are silent.
  await page.waitForFunction(() => {
    const lines = document.getElementById('view').textContent.split('\n');
    return lines.length === 12 && /^pos {3}1\/1 {2}pattern {3}0$/.test(lines[0]) &&
      lines.some((l) => /^> [0-6]\d \|[A-G][-#][1-3] 01 \.{3}\|[A-G][-#][1-3] 01 \.{3}\|-{3} \.\. \.{3}\|-{3} \.\. \.{3}$/.test(l)) &&
      /^ {5}\|#+ *\|#+ *\| {10}\| {10}$/.test(lines[10]);
  }, { timeout: kLong });
  expect(await page.$eval('#live', (e) => e.getAttribute('aria-pressed')) === 'true', 'the live view button is not pressed');
  const fits = await page.$eval('#view', (e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().left >= 0 &&
                                 e.getBoundingClientRect().right <= innerWidth);
  expect(fits, 'the live view is wider than the phone');
  if (o.shots) await page.screenshot({ path: join(o.shots, 'player-live-view.png') });
  // Channel 2 muted (key 2): its meter says so.
  await page.keyboard.press('2');
  await page.waitForFunction(() => /^ {5}\|#+ *\| {2}muted {3}\| {10}\| {10}$/m.test(document.getElementById('view').textContent),
                             { timeout: kLong });
  // Paused, a tap on the bar at 80% seeks there (6.3 s of 7.9): only the seek moves the time.
  await page.tap('#pause');
  await page.waitForFunction(() => window.moonpostStatus().state === 'paused', { timeout: kLong });
  const bar = await (await page.$('#progress')).boundingBox();
  await page.touchscreen.tap(bar.x + bar.width * 0.8, bar.y + bar.height / 2);
  await page.waitForFunction(() => / 0:06 \/ 0:08 /.test(document.getElementById('status').textContent), { timeout: kLong });
  await page.keyboard.press('v');
  expect(await page.$eval('#view', (e) => e.hidden), 'key v did not hide the live view');
  expect(page.problems.length === 0, page.problems.join('; '));
  await page.close();
}

async function main() {
  const o = options();
  if (o.shots) mkdirSync(o.shots, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), 'moonpost-web-'));
  const results = [];
  let server = null;
  let browser = null;
  try {
    server = await serve(resolve(o.site));
    try {
      browser = await launch(join(work, 'profile'));
    } catch (e) {
      throw new Error(`cannot start the browser (${kChromium}): ${e.message}`);
    }
    const tests = [
      ['the intro plays with sound, shows the show and ends with the advert', introWithSound],
      ['the intro without sound (/no), and run again', introWithoutSound],
      ['the intro on a phone: started and ended by touch', introOnPhone],
      ['moonpost.html opened from disk plays and ends with the advert', singleFileFromDisk],
      ['the intro page says in one sentence why it cannot start', introCannotStart],
      ...(o['advert-out'] ? [["an advert's one-file page from disk shows its advert and says when it is damaged; its served site loads advert.bin",
                              advertPageFromDisk]] : []),
      ['the module page plays a dropped module and refuses a text file', modulePage],
      ['the module page saves a WAV file equal to modplay -o\'s, mutes by key and solos by Ctrl+click, and shows modplay --info\'s lines on commands', moduleSave],
      ['the module page plays a playlist in turn, shows its end, plays files chosen again and a dropped folder', modulePlaylist],
      ['the module page seeks by its bar and keys, as modplay --start plays', moduleSeek],
      ['the module page shows the live view on a phone', moduleLiveView],
    ];
    for (const [name, test] of tests) {
      if (o.only && !name.includes(o.only)) continue;
      try {
        await test(browser, o, server.url, work);
        results.push(true);
        console.log(`ok - ${name}`);
      } catch (e) {
        results.push(false);
        console.log(`not ok - ${name}\n#   ${String(e.message).replace(/\n/g, '\n#   ')}`);
      }
    }
  } catch (e) {
    results.push(false);
    console.log(`not ok - browser tests could not run: ${e.message}`);
  } finally {
    if (browser) await browser.close();
    if (server) server.stop();
    rmSync(work, { recursive: true, force: true });
  }
  const passed = results.filter((r) => r).length;
  console.log(`${passed} passed, ${results.length - passed} failed`);
  process.exit(results.length - passed === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log(`not ok - browser tests could not run: ${e.message}\n0 passed, 1 failed`);
  process.exit(1);
});
