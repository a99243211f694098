// The web pages' budgets, measured (./dev bench; the numbers are written down in docs/web.md):
// the intro page's wasm+js size, the time from the click to the show's first picture, and a
// minute of show at its own pace: frames drawn, sound handed to WebAudio, underruns, and the CPU
// the page's renderer used. Measurements only: nothing is asserted.
//
//   node tests/web/budget.mjs --site build/web [--seconds 60]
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

const size = (name) => statSync(join(site, name)).size;
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
const introBytes = size('intro.wasm') + size('intro.js');
console.log(`intro page: intro.wasm ${kb(size('intro.wasm'))} + intro.js ${kb(size('intro.js'))} = ` +
            `${(introBytes / 1e6).toFixed(2)} MB (budget 1.5 MB)`);
console.log(`module page: modplay.wasm ${kb(size('modplay.wasm'))} + modplay.js ${kb(size('modplay.js'))}`);

const work = mkdtempSync(join(tmpdir(), 'moonpost-budget-'));
const server = await serve(site);
const browser = await launch(join(work, 'profile'));
try {
  const page = await openPage(browser, `${server.url}index.html`);
  const clicked = Date.now();
  await page.click('#start');
  await page.waitForFunction(() => window.moonpostStatus().frames > 0, { timeout: 90_000, polling: 10 });
  console.log(`first picture: ${Date.now() - clicked} ms after the click (budget 2000 ms)`);
  const client = await page.target().createCDPSession();
  await client.send('Performance.enable');
  const taskSeconds = async () => (await client.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
  const start = { wall: Date.now(), task: await taskSeconds(), status: await page.evaluate(() => window.moonpostStatus()) };
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const end = { wall: Date.now(), task: await taskSeconds(), status: await page.evaluate(() => window.moonpostStatus()) };
  const wall = (end.wall - start.wall) / 1000;
  console.log(`${wall.toFixed(1)} s of show: ${end.status.frames - start.status.frames} frames drawn ` +
              `(${((end.status.frames - start.status.frames) / wall).toFixed(1)} a second), ` +
              `${end.status.soundBytes - start.status.soundBytes} bytes of sound, ` +
              `${end.status.underruns - start.status.underruns} underruns (budget 0), ` +
              `${end.status.underruns} since the click`);
  console.log(`page main thread busy ${(100 * (end.task - start.task) / wall).toFixed(0)}% of one core`);
} finally {
  await browser.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
