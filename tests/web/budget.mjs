// The web pages' budgets, measured (./dev bench; the numbers are written down in docs/web.md):
// the intro page's size (everything it loads) and moonpost.html's, the time from the click to the
// show's first picture, and a minute of show at its own pace: frames drawn, sound handed to
// WebAudio, underruns, and the page's main thread (the DevTools protocol's TaskDuration, over
// each half minute). With --module, the module page too: the main thread over half a minute of
// that module with the live view shown and half a minute without. Measurements only: nothing is
// asserted.
//
//   node tests/web/budget.mjs --site build/web [--seconds 60] [--module FILE.mod]
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launch, openPage, serve } from './browser.mjs';

const argv = process.argv.slice(2);
const arg = (name, fallback) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : fallback;
};
const site = resolve(arg('site', 'build/web'));
const seconds = Number(arg('seconds', '60'));
const modulePath = arg('module', null);

const size = (name) => statSync(join(site, name)).size;
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
const introFiles = ['index.html', 'intro.mjs', 'web_audio.mjs', 'page.css', 'intro.js', 'intro.wasm'];
const introBytes = introFiles.reduce((sum, name) => sum + size(name), 0);
console.log(`intro page: intro.wasm ${kb(size('intro.wasm'))} + intro.js ${kb(size('intro.js'))} + page and script ` +
            `${kb(introBytes - size('intro.wasm') - size('intro.js'))} = ${(introBytes / 1e6).toFixed(3)} MB (budget 1.1 MB)`);
console.log(`moonpost.html: ${size('moonpost.html').toLocaleString('en')} bytes (budget 1,474,560: a 1.44 MB floppy)`);
console.log(`module page: modplay.wasm ${kb(size('modplay.wasm'))} + modplay.js ${kb(size('modplay.js'))}`);

// The page's main thread: seconds of task time so far (the DevTools protocol's TaskDuration).
async function mainThreadClock(page) {
  const client = await page.target().createCDPSession();
  await client.send('Performance.enable');
  return async () => (await client.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
}

// The module page playing `modulePath`: half a minute with the live view shown, half without.
async function modulePage(browser) {
  const page = await openPage(browser, `${server.url}player.html`);
  await page.keyboard.press('v');  // the live view, shown once the song plays
  await (await page.$('#file')).uploadFile(modulePath);
  await page.waitForFunction(() => window.moonpostStatus().state === 'playing' &&
                             document.getElementById('view').textContent !== '', { timeout: 90_000 });
  const taskSeconds = await mainThreadClock(page);
  for (const shown of [true, false]) {
    if (!shown) await page.click('#live');
    const before = { wall: Date.now(), task: await taskSeconds() };
    await new Promise((r) => setTimeout(r, 30_000));
    const busy = (await taskSeconds() - before.task) / ((Date.now() - before.wall) / 1000);
    const state = (await page.evaluate(() => window.moonpostStatus())).state;
    console.log(`module page, live view ${shown ? 'shown' : 'hidden'}: main thread busy ${(100 * busy).toFixed(1)}% ` +
                `of one core over 30 s (still ${state})`);
  }
  await page.close();
}

const work = mkdtempSync(join(tmpdir(), 'moonpost-budget-'));
const server = await serve(site);
const browser = await launch(join(work, 'profile'));
try {
  const page = await openPage(browser, `${server.url}index.html`);
  const clicked = Date.now();
  await page.click('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames > 0, { timeout: 90_000, polling: 10 });
  console.log(`first picture: ${Date.now() - clicked} ms after the click (budget 2000 ms)`);
  const taskSeconds = await mainThreadClock(page);
  const sample = async () => ({ wall: Date.now(), task: await taskSeconds(),
                                 status: await page.evaluate(() => window.moonpostStatus()) });
  const start = await sample();
  // The main thread over each half minute (the budget: at most 10% of one core).
  let last = start;
  for (let done = 0; done < seconds; done += 30) {
    await new Promise((r) => setTimeout(r, Math.min(30, seconds - done) * 1000));
    const now = await sample();
    console.log(`main thread busy ${(100 * (now.task - last.task) / ((now.wall - last.wall) / 1000)).toFixed(1)}% ` +
                `of one core over ${((now.wall - last.wall) / 1000).toFixed(1)} s (budget 10%)`);
    last = now;
  }
  const end = last;
  const wall = (end.wall - start.wall) / 1000;
  console.log(`${wall.toFixed(1)} s of show: ${end.status.frames - start.status.frames} frames drawn ` +
              `(${((end.status.frames - start.status.frames) / wall).toFixed(1)} a second), ` +
              `${end.status.soundBytes - start.status.soundBytes} bytes of sound, ` +
              `${end.status.underruns - start.status.underruns} underruns (budget 0), ` +
              `${end.status.underruns} since the click`);
  console.log(`main thread busy ${(100 * (end.task - start.task) / wall).toFixed(1)}% of one core over the ${wall.toFixed(0)} s`);
  await page.close();
  if (modulePath) await modulePage(browser);
} finally {
  await browser.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
