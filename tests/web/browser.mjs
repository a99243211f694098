// The browser side of the web tests and budgets: the site served on 127.0.0.1, Debian's
// chromium started headless through puppeteer-core, a page opened and loaded.
import { spawn } from 'node:child_process';

export const kChromium = '/usr/bin/chromium';
export const kLong = 90_000;   // ms: waits for things that take seconds on an idle machine

// python3's http.server on a free port of 127.0.0.1; resolves to { url, stop }.
export function serve(site) {
  return new Promise((resolvePromise, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    const timer = setTimeout(() => reject(new Error(`the web server did not start: ${said}`)), 30_000);
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const m = /port (\d+)/.exec(said);
      if (m) {
        clearTimeout(timer);
        resolvePromise({ url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill() });
      }
    });
    server.stderr.on('data', () => {});  // the request log
    server.on('exit', (code) => reject(new Error(`the web server ended (${code}): ${said}`)));
  });
}

export async function launch(profile) {
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch (e) {
    throw new Error(`puppeteer-core is not installed (./dev test installs it with npm ci): ${e.message}`);
  }
  return puppeteer.launch({
    executablePath: kChromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--disable-dev-shm-usage',
           '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-quic', `--user-data-dir=${profile}`],
  });
}

// Opens `url` and waits until the page says it is ready (`ready`: 'yes', or 'no' for a page that
// cannot start). `viewport` is puppeteer's (a phone: { width: 375, height: 667, hasTouch: true,
// isMobile: true }); `before(page)` runs before the page loads (e.g. to intercept requests).
export async function openPage(browser, url, { viewport = { width: 960, height: 760 }, ready = 'yes', before } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  await page.setViewport(viewport);
  if (before) await before(page);
  await page.goto(url);
  await page.waitForFunction((want) => document.body.dataset.ready === want, { timeout: kLong }, ready);
  page.problems = problems;
  return page;
}

