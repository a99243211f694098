// Browser tests of the web pages: Debian's chromium, headless, driven through puppeteer-core,
// against the site served on 127.0.0.1 as a visitor's browser would load it.
//
//   node tests/web/browser_test.mjs --site build/web --module-writer PATH --moonpost-pc PATH
//        --modplay PATH [--shots DIR]
//
// Nothing here asserts speed: every wait is for a condition, with a generous time-out, and the
// times measured (first picture after the click) are only printed. A browser that cannot start
// fails the run, saying why. The last line counts the tests: "N passed, N failed".
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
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

async function pressKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((r) => setTimeout(r, 150));
  await page.keyboard.up(key);
}

async function introWithSound(browser, o, url) {
  const page = await openPage(browser, `${url}index.html`);
  const clicked = Date.now();
  await page.click('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames > 0, { timeout: kLong });
  console.log(`#   first picture ${Date.now() - clicked} ms after the click`);
  // A few seconds of show: the logo is in the playfield and the music has started.
  await page.waitForFunction(() => window.moonpostStatus().frames >= 120 && window.moonpostStatus().soundBytes > 0,
                             { timeout: kLong });
  const picture = await canvasPixels(page, o.shots && join(o.shots, 'intro.png'));
  expect(Math.abs(picture.shot[0] / picture.shot[1] - 4 / 3) < 0.01, `the canvas is not 4:3: ${picture.shot}`);
  checkShow(picture.rgba);
  const before = await status(page);
  await page.waitForFunction((b) => window.moonpostStatus().soundBytes > b, { timeout: kLong }, before.soundBytes);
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
  checkShow((await canvasPixels(page, null)).rgba);
  // A quick tap: down and up reach the page together, and the program must still see the press.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  const end = await status(page);
  expect(end.soundBytes === 0, `sound was played with sound off: ${end.soundBytes} bytes`);
  const shown = (await text(page, 'console')).replace(/\n$/, '');
  const expected = nativeAdvert(o['moonpost-pc'], ['/no']).replace(/\n$/, '');
  expect(shown === expected, `the page shows\n${shown}\nbut the terminal shows\n${expected}`);
  // "Run again" starts the program anew in the same page.
  await page.click('#again');
  await page.waitForFunction(() => !window.moonpostStatus().ended && window.moonpostStatus().frames >= 30,
                             { timeout: kLong });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.moonpostStatus().ended, { timeout: kLong });
  expect((await text(page, 'console')).replace(/\n$/, '') === expected, 'the second run ended differently');
  await page.close();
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
      ['the module page plays a dropped module and refuses a text file', modulePage],
    ];
    for (const [name, test] of tests) {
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
