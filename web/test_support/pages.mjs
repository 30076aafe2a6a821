// What the browser tests share: the site served, Chromium started, a page
// opened, the pictures read, the title waited for, and the page's state
// waited for. It lives outside test/, where every file is run as a test.
import { after, before } from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.resolve(process.env.ZIFRON_SITE || path.join(top, 'build-web/wasm/site'));
export const pictures = path.resolve(process.env.ZIFRON_PICTURES || path.join(site, '../pictures'));
export const asRoot = Boolean(process.getuid && process.getuid() === 0);

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// Debian's Chromium, headless, with no call home (the machine has no network).
export function launchChromium(extraArgs = []) {
  const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', ...extraArgs];
  if (asRoot) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// The project's own server on a free port of loopback, serving `directory`.
export async function serve(directory) {
  const server = spawn('python3', [path.join(top, 'web/serve.py'), directory, '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(String(data).trim()));
    server.once('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
  return { server, address };
}

// The site served and Chromium started before a file's tests, both gone after
// them; `address` and `browser` are there once the tests run.
export function siteInChromium(chromiumArgs = []) {
  const served = { address: null, browser: null, server: null };
  before(async () => {
    ({ server: served.server, address: served.address } = await serve(site));
    served.browser = await launchChromium(chromiumArgs);
  });
  after(async () => {
    if (served.browser) await served.browser.close();
    if (served.server) served.server.kill();
  });
  return served;
}

// A new page of `context` (a Playwright context, or a Puppeteer browser) at
// `at`, collecting the page's errors in page.errors.
export async function openPage(context, at) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.goto(at);
  return page;
}

// Something drawn where the title's six buttons go: they are drawn last,
// together, column by column. Runs in the page (Playwright's or Puppeteer's).
export function titleButtonsDrawn() {
  const data = document.getElementById('screen').getContext('2d').getImageData(291, 336, 60, 40).data;
  for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) return true;
  return false;
}

// The title drawn (a Playwright page).
export async function titleDrawn(page) {
  await page.waitForFunction(titleButtonsDrawn, null, { polling: 'raf', timeout: 30000 });
}

// A picture file: width, height, then colour values column by column.
export function picture(name) {
  const bytes = readFileSync(path.join(pictures, name + '.ico'));
  return { width: bytes[0], height: bytes[1], at: (j, k) => bytes[2 + (j - 1) * bytes[1] + (k - 1)] };
}

// The picture drawn at (left, top) covers (left + 1, top + 1) onwards. Its
// equal indices show equal colours everywhere (only the low four bits reach
// the screen), and the picture's colours are not all one.
export async function showsPicture(page, name, left, top) {
  const image = picture(name);
  const rgba = await page.evaluate(([x, y, width, height]) =>
    Array.from(document.getElementById('screen').getContext('2d').getImageData(x, y, width, height).data),
  [left + 1, top + 1, image.width, image.height]);
  const colourOf = new Map();
  for (let j = 1; j <= image.width; j++) {
    for (let k = 1; k <= image.height; k++) {
      const index = image.at(j, k) & 15;
      const o = ((k - 1) * image.width + (j - 1)) * 4;
      const colour = (rgba[o] << 16) | (rgba[o + 1] << 8) | rgba[o + 2];
      if (!colourOf.has(index)) colourOf.set(index, colour);
      if (colourOf.get(index) !== colour) return false;
    }
  }
  return new Set(colourOf.values()).size > 1;
}

// The program's state line, or null before the program runs (a Playwright or a Puppeteer page).
export function state(page) {
  return page.evaluate(() => (window.zifron ? zifron.state() : null));
}

// A state that `predicate` holds for; one that never comes is told with the
// machine time that ran meanwhile and the page's errors (openPage's).
export async function waitForState(page, predicate, what, timeout = 15000) {
  const start = Date.now();
  let first = null;
  for (;;) {
    const now = await state(page);
    if (now && predicate(now)) return now;
    first = first || now;
    if (Date.now() - start > timeout) {
      const ran = `machine time ${first && first.t} to ${now && now.t} ms; page errors ${JSON.stringify(page.errors)}`;
      throw new Error(`waited ${timeout} ms for ${what} (${ran}); state: ${JSON.stringify(now).slice(0, 900)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
