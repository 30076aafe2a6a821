// The site to host, as a teacher gets it: the zip unpacked under a sub-path of
// a plain static server, the page loaded from there in Chromium.
//
//   ZIFRON_DIST=build-web/zifron-web-1.1.0.zip node --test web/test/
// Without ZIFRON_DIST the test is skipped.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, serve, titleDrawn, top } from '../test_support/pages.mjs';

const zip = process.env.ZIFRON_DIST && path.resolve(process.env.ZIFRON_DIST);
const skip = zip ? false : 'ZIFRON_DIST is not set';

// The version as the native project states it, read independently of the web build.
const version = readFileSync(path.join(top, 'CMakeLists.txt'), 'utf8').match(/^project\(zifron VERSION (\S+)/m)[1];
const folder = `zifron-web-${version}`;
const subPath = 'clubs/maths/';

let root;
let server;
let address;
let browser;

before(async () => {
  if (skip) return;
  root = mkdtempSync(path.join(tmpdir(), 'zifron-dist-'));
  execFileSync('python3', ['-m', 'zipfile', '-e', zip, path.join(root, subPath)]);
  ({ server, address } = await serve(root));
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (root) rmSync(root, { recursive: true, force: true });
});

test('the zip is one folder named by the version, with the site, the licence and how to serve it', { skip }, () => {
  assert.equal(path.basename(zip), `${folder}.zip`);
  const unpacked = readdirSync(path.join(root, subPath));
  assert.deepEqual(unpacked, [folder]);
  const files = readdirSync(path.join(root, subPath, folder));
  for (const name of ['index.html', 'zifron.js', 'zifron.wasm', 'zifron.data', 'zifron_page.js', 'version.json',
    'zifron.wasm.gz', 'zifron.wasm.br', 'LICENSE', 'copyright.txt', 'README.txt']) {
    assert.ok(files.includes(name), `${name} is missing from the zip: ${files.join(' ')}`);
  }
  const site = (name) => readFileSync(path.join(root, subPath, folder, name), 'utf8');
  assert.deepEqual(JSON.parse(site('version.json')), { version });
  assert.match(site('README.txt'), new RegExp(`${folder.replace(/\./g, '\\.')}`));
  // The sizes it gives are those of the files beside it.
  const sizes = /zifron\.wasm: (\d+) KB, (\d+) KB as \.gz, (\d+) KB as \.br/.exec(site('README.txt'));
  assert.ok(sizes, 'README.txt gives the program\'s sizes');
  ['zifron.wasm', 'zifron.wasm.gz', 'zifron.wasm.br'].forEach((name, i) => {
    const kb = statSync(path.join(root, subPath, folder, name)).size / 1024;
    assert.ok(Math.abs(Number(sizes[i + 1]) - kb) <= 0.5, `${name}: README.txt says ${sizes[i + 1]} KB, it is ${kb} KB`);
  });
  assert.match(site('LICENSE'), /GNU GENERAL PUBLIC LICENSE\s+Version 2/);
});

test('the page plays from a sub-path of a plain static server', { skip }, async () => {
  // Not openPage: the failed requests are watched from the first one on.
  const page = await browser.newPage({ viewport: { width: 1300, height: 1200 } });
  const errors = [];
  const failed = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
  });
  page.on('requestfailed', (request) => failed.push(`failed ${request.url()}`));
  const url = `${address}${subPath}${folder}/`;
  await page.goto(url);
  await titleDrawn(page);
  const fetched = await page.evaluate(() => fetch('version.json').then((response) => response.json()));
  assert.deepEqual(fetched, { version });
  assert.deepEqual(errors, []);
  assert.deepEqual(failed, []);
  await page.close();
});
