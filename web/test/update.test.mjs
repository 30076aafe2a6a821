// How the site reaches a player: what a visit costs on the wire (through a
// proxy that counts every response in front of the project's own server),
// what the service worker fetches and answers, how a new build is taken up,
// and that sound waits for the first gesture. Runs on a copy of the site
// that the update test changes. The bytes on the wire are printed as figures.
//
//   ZIFRON_SITE=build-web/wasm/site node --test web/test/update.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { site as built, launchChromium, openPage, serve, titleDrawn, top } from '../test_support/pages.mjs';

const version = readFileSync(path.join(top, 'CMakeLists.txt'), 'utf8').match(/^project\(zifron VERSION (\S+)/m)[1];

let root;
let site;
let server;
let origin;
let proxy;
let address;
let browser;
// Every response the browser got: [path with query, status, bytes with headers, Content-Encoding].
let seen = [];

function cmakeScript(script, definitions) {
  const args = Object.entries(definitions).map(([name, value]) => `-D${name}=${value}`);
  execFileSync('cmake', [...args, '-P', path.join(top, 'web', script)], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The service worker a build of `folder` gets, as the build writes it.
function writeServiceWorker(folder, withVersion = version) {
  cmakeScript('service_worker.cmake', { SITE: folder, TEMPLATE: path.join(top, 'web/sw.js.in'), VERSION: withVersion });
}

function compress(folder) {
  const tool = (name) => execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  cmakeScript('compress.cmake', { SITE: folder, GZIP: tool('gzip'), BROTLI: tool('brotli') });
}

function buildOf(folder) {
  return readFileSync(path.join(folder, 'sw.js'), 'utf8').match(/const BUILD = '(\w+)'/)[1];
}

before(async () => {
  root = mkdtempSync(path.join(os.tmpdir(), 'zifron-update-'));
  site = path.join(root, 'site');
  cpSync(built, site, { recursive: true });
  ({ server, address: origin } = await serve(site));
  const upstream = new URL(origin);
  proxy = http.createServer((request, response) => {
    const forward = http.request({ host: upstream.hostname, port: upstream.port, path: request.url,
      method: request.method, headers: request.headers }, (answer) => {
      const entry = [request.url, answer.statusCode, 0, answer.headers['content-encoding'] || ''];
      for (let i = 0; i < answer.rawHeaders.length; i += 2) {
        entry[2] += answer.rawHeaders[i].length + answer.rawHeaders[i + 1].length + 4;
      }
      answer.on('data', (chunk) => {
        entry[2] += chunk.length;
      });
      answer.on('end', () => seen.push(entry));
      response.writeHead(answer.statusCode, answer.rawHeaders);
      answer.pipe(response);
    });
    forward.on('error', () => response.destroy());
    request.pipe(forward);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  address = `http://127.0.0.1:${proxy.address().port}/`;
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (proxy) proxy.close();
  if (server) server.kill();
  if (root) rmSync(root, { recursive: true, force: true });
});

// Kept offline: the worker controls the page and has told it its build.
async function keptOffline(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null && zifron.offline.running !== null,
    null, { timeout: 20000 });
}

const file = (entry) => new URL(entry[0], address).pathname.slice(1) || './';
const downloads = () => seen.filter((entry) => entry[1] === 200);
const kb = (bytes) => (bytes / 1024).toFixed(1);

// One request straight to the server: status, coding, body, headers.
function get(name, headers) {
  return new Promise((resolve, reject) => {
    http.get(new URL(name, origin), { headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, coding: response.headers['content-encoding'],
        body: Buffer.concat(chunks), headers: response.headers }));
    }).on('error', reject);
  });
}

test('the server sends the compressed copy a browser takes, and tells the codings apart', async () => {
  const plain = readFileSync(path.join(site, 'zifron.wasm'));
  const unpack = { br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync };
  for (const [accepted, coding] of [['gzip, deflate, br, zstd', 'br'], ['gzip', 'gzip'], ['', undefined],
    ['br;q=0, gzip;q=0.5', 'gzip'], ['*', 'br'], ['*, br;q=0', 'gzip'], ['identity', undefined]]) {
    const answer = await get('zifron.wasm', { 'Accept-Encoding': accepted });
    assert.equal(answer.status, 200);
    assert.equal(answer.coding, coding, `for "${accepted}"`);
    assert.ok((coding ? unpack[coding](answer.body) : answer.body).equals(plain), `the wasm itself for "${accepted}"`);
    assert.equal(answer.headers['content-type'], 'application/wasm');
    assert.equal(answer.headers.vary, 'Accept-Encoding');
  }
  // The same tag is unchanged; a tag of the other coding is not.
  const gzip = await get('zifron.wasm', { 'Accept-Encoding': 'gzip' });
  const again = (coding) => get('zifron.wasm', { 'Accept-Encoding': coding, 'If-None-Match': gzip.headers.etag });
  assert.equal((await again('gzip')).status, 304);
  assert.equal((await again('br')).status, 200);
  // The page's address is its index, compressed too; a picture has no copy.
  assert.equal((await get('', { 'Accept-Encoding': 'gzip' })).coding, 'gzip');
  assert.equal((await get('icon-192.png', { 'Accept-Encoding': 'gzip' })).coding, undefined);
});

test('a rebuild that changed nothing keeps the cache name; a changed file changes it', () => {
  const copy = path.join(root, 'relinked');
  cpSync(built, copy, { recursive: true });
  // A fresh link writes a new random package id into the loader.
  const loader = path.join(copy, 'zifron.js');
  const id = crypto.randomUUID();
  writeFileSync(loader, readFileSync(loader, 'utf8').replace(/package_uuid":"[0-9a-f-]+"/, `package_uuid":"${id}"`));
  cmakeScript('package_id.cmake', { LOADER: loader, DATA: path.join(copy, 'zifron.data') });
  writeServiceWorker(copy);
  assert.equal(readFileSync(loader, 'utf8'), readFileSync(path.join(built, 'zifron.js'), 'utf8'));
  assert.equal(readFileSync(path.join(copy, 'sw.js'), 'utf8'), readFileSync(path.join(built, 'sw.js'), 'utf8'));

  writeFileSync(path.join(copy, 'version.json'), '{"version":"0.0.1"}\n');
  writeServiceWorker(copy);
  assert.notEqual(buildOf(copy), buildOf(built));
  rmSync(copy, { recursive: true, force: true });
});

test('a first visit takes each file once and compressed, and ?offline=0 bypasses the kept files', async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  seen = [];
  const page = await openPage(context, address);
  await titleDrawn(page);
  await keptOffline(page);
  const first = seen.slice();
  const counts = new Map();
  for (const entry of downloads()) counts.set(file(entry), (counts.get(file(entry)) || 0) + 1);
  const twice = [...counts].filter(([, count]) => count > 1);
  assert.deepEqual(twice, [], 'no file is downloaded twice: ' + JSON.stringify(first));
  const kept = Object.keys(JSON.parse(readFileSync(path.join(site, 'sw.js'), 'utf8')
    .match(/const FILES = (\{[^}]*\})/)[1].replace(/'/g, '"').replace(/,\s*\}/, '}')));
  for (const name of kept.filter((name) => name !== 'index.html')) assert.ok(counts.has(name), `${name} was taken`);
  const wasm = first.find((entry) => file(entry) === 'zifron.wasm');
  assert.match(wasm[3], /^(gzip|br)$/, 'the wasm comes compressed');
  const bytes = first.reduce((sum, entry) => sum + entry[2], 0);
  console.log(`figure: first visit on the wire: ${kb(bytes)} KB in ${first.length} responses` +
    ` (the wasm ${kb(wasm[2])} KB as ${wasm[3]})`);

  // Kept: a reload takes nothing of the program from the network; with ?offline=0 the network answers.
  for (const [query, fromNetwork] of [['', false], ['?offline=0', true]]) {
    seen = [];
    await page.goto(address + query);
    await titleDrawn(page);
    const asked = seen.map(file);
    for (const name of ['./', 'zifron.js', 'zifron.wasm', 'zifron.data']) {
      assert.equal(asked.includes(name), fromNetwork, `${name} on loading ${query || 'again'}: ${asked}`);
    }
  }
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a new build is offered to a page of the old one, which reloads into it, taking only what changed', async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await openPage(context, address);
  await titleDrawn(page);
  await keptOffline(page);
  assert.equal(await page.locator('#version').textContent(), `v${version}`);
  const before = await page.evaluate(() => zifron.offline.running);
  assert.equal(before.build, buildOf(site));

  // A new version on the server: its number changes, nothing else.
  writeFileSync(path.join(site, 'version.json'), '{"version":"9.9.9"}\n');
  writeServiceWorker(site, '9.9.9');
  compress(site);
  seen = [];
  await page.reload();
  await titleDrawn(page);
  const offer = page.locator('#update');
  await offer.waitFor({ state: 'visible', timeout: 20000 });
  assert.match(await offer.textContent(), /A new version \(v9\.9\.9\) is ready:\s*Reload/);
  assert.equal(await page.locator('#version').textContent(), `v${version}`, 'the page still runs the old one');
  assert.deepEqual(downloads().map(file).sort(), ['sw.js', 'version.json'], JSON.stringify(seen));
  console.log(`figure: an update of one file on the wire: ${kb(seen.reduce((sum, entry) => sum + entry[2], 0))} KB`);

  // On the narrowest phone the offer fits, its word inside its button, clear of the screen and the hint.
  for (const [width, height] of [[320, 640], [320, 480], [480, 320], [844, 390], [1000, 800]]) {
    await page.setViewportSize({ width, height });
    const fit = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const box = (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      };
      const words = (element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return box(range);
      };
      const hint = document.getElementById('hint');
      resolve({ bar: box(document.getElementById('update')), button: box(document.querySelector('#update button')),
        word: words(document.querySelector('#update button')), text: words(document.querySelector('#update span')),
        screen: box(document.getElementById('screen')),
        menu: document.getElementById('menu').offsetParent ? box(document.getElementById('menu')) : null,
        hint: hint.offsetParent && getComputedStyle(hint).visibility !== 'hidden' ? words(hint) : null });
    })));
    const at = `at ${width} x ${height}: ${JSON.stringify(fit)}`;
    const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 &&
      a.bottom <= b.bottom + 0.5;
    const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 ||
      b.bottom <= a.top + 0.5;
    assert.ok(inside(fit.bar, { left: 0, top: 0, right: width, bottom: height }), 'the offer in view ' + at);
    assert.ok(inside(fit.word, fit.button) && inside(fit.button, fit.bar), '"Reload" inside its button ' + at);
    assert.ok(inside(fit.text, fit.bar) && apart(fit.text, fit.button), 'the words beside the button ' + at);
    assert.ok(apart(fit.bar, fit.screen), 'the offer clear of the screen ' + at);
    assert.ok(!fit.hint || apart(fit.bar, fit.hint), 'and of the hint ' + at);
    assert.ok(!fit.menu || apart(fit.bar, fit.menu), 'and of the controls\' button ' + at);
  }
  await page.setViewportSize({ width: 320, height: 640 });
  await page.screenshot({ path: path.join(built, '../screenshots/update-320x640.png') });
  await page.setViewportSize({ width: 1000, height: 800 });

  await page.locator('#update button').click();
  await page.waitForFunction(() => document.getElementById('version').textContent === 'v9.9.9', null,
    { timeout: 20000 });
  await titleDrawn(page);
  assert.equal(await page.locator('#update').count(), 0);
  const names = await page.evaluate(() => caches.keys());
  assert.deepEqual(names, ['zifron-' + buildOf(site)], 'the old cache is gone');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('sound is set up at the first gesture, not at load', async () => {
  for (const [how, options] of [['a click', {}], ['a tap', { hasTouch: true, isMobile: true }]]) {
    const context = await browser.newContext({ viewport: { width: 844, height: 390 }, ...options });
    const page = await context.newPage();
    const warnings = [];
    page.on('console', (message) => {
      if (/audio/i.test(message.text())) warnings.push(message.text());
    });
    await page.goto(address + '?offline=0');
    await titleDrawn(page);
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => zifron.audio.context), null, 'no sound before a gesture');
    const box = await page.locator('#screen').boundingBox();
    // Beside the title's buttons.
    const [x, y] = [box.x + box.width * 0.1, box.y + box.height * 0.1];
    if (options.hasTouch) await page.touchscreen.tap(x, y);
    else await page.mouse.click(x, y);
    await page.waitForFunction(() => zifron.audio.context && zifron.audio.context.state === 'running', null,
      { timeout: 5000 });
    assert.deepEqual(warnings, [], `no warning about sound, with ${how}`);
    await context.close();
  }
});
