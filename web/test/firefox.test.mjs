// The page in a second engine: Debian's Firefox ESR, driven over WebDriver
// BiDi by puppeteer-core (never a browser of its own). The title is drawn, a
// game starts and a pick counts, a pause is answered, and a whole game's name
// in the list survives a reload.
//
//   ZIFRON_SITE=build-web/wasm/site node --test web/test/firefox.test.mjs
// Without firefox-esr the test is skipped.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { openPage, serve, showsPicture, site, state, titleButtonsDrawn, waitForState } from '../test_support/pages.mjs';
import { cellPoint, findMove, screenPoint } from '../test_support/play.mjs';

const firefox = spawnSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' })
  .stdout.trim();
const skip = firefox ? false : 'no firefox-esr';

let server;
let address;
let home;
let browser;

before(async () => {
  if (skip) return;
  ({ server, address } = await serve(site));
  // Firefox wants a home of its own (also as root) and a fresh profile.
  home = mkdtempSync(path.join(os.tmpdir(), 'zifron-firefox-'));
  browser = await puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi', executablePath: firefox, headless: true,
    userDataDir: path.join(home, 'profile'), env: { ...process.env, HOME: home }, defaultViewport: null,
    args: ['--width=1000', '--height=800'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (home) rmSync(home, { recursive: true, force: true });
});

// Puppeteer's page: the title drawn, and more than the Chromium tests wait
// for: the game's own list read, and the pointer out of the buttons' way.
async function titleDrawn(page) {
  await page.waitForFunction(titleButtonsDrawn, { timeout: 30000 });
  await waitForState(page, (s) => s.highscores.length > 0, 'the title');
  const box = await (await page.$('#screen')).boundingBox();
  await page.mouse.move(box.x + box.width - 20, box.y + 20);
}

async function clickScreen(page, x, y) {
  const box = await (await page.$('#screen')).boundingBox();
  // Held as a hand holds it: the program looks at the button once a loop pass.
  await page.mouse.click(...screenPoint(box, x, y), { delay: 60 });
}

const clickCell = (page, column, row) => clickScreen(page, ...cellPoint(column, row));

test('Firefox: the title, a pick, a pause answered, and a whole game kept across a reload', { skip }, async () => {
  const page = await openPage(browser, address);
  await titleDrawn(page);

  await clickScreen(page, 320, 105); // start
  let now = await waitForState(page, (s) => s.board.flat().every((d) => d >= 1 && d <= 9), 'a board dealt');
  await waitForState(page, (s) => s.pointer[0] === 1 && s.pointer[1] === 1, 'the start prompt');
  await clickScreen(page, 320, 240); // starts the clock
  await waitForState(page, (s) => s.startTicks > 0, 'the clock started');
  const [column, row] = findMove(await state(page))[0];
  await clickCell(page, column, row);
  await waitForState(page, (s) => s.selection.length === 1 && s.picked[column - 1][row - 1] === 1, 'a pick');

  // The pause: asked, answered "yes", and the pick still stands.
  await clickScreen(page, 590, 454);
  await page.waitForFunction(() => zifron.keys().wanted, { timeout: 15000 });
  await page.keyboard.press('j');
  await page.waitForFunction(() => !zifron.keys().wanted, { timeout: 15000 });
  now = await waitForState(page, (s) => s.selection.length === 1, 'the game going on');
  // Clicks are read again once the pause button is drawn again.
  for (let tries = 0; !(await showsPicture(page, 'exit', 560, 434)); tries++) {
    assert.ok(tries < 300, 'the pause button is drawn again');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }

  // The whole game, then the name (played here: play.mjs's solve presses through Playwright).
  let solves = 0;
  for (let last = false; !last; solves++) {
    now = await state(page);
    last = now.solved.every((flag) => flag === 1);
    // A pick left from before is given back first.
    const left = [];
    now.picked.forEach((rows, c) => rows.forEach((picked, r) => picked && left.push([c + 1, r + 1])));
    for (const [c, r] of left) {
      await clickCell(page, c, r);
      await waitForState(page, (s) => s.picked[c - 1][r - 1] === 0, 'a pick given back');
    }
    const move = findMove(now);
    assert.ok(move, 'the board forms a target');
    for (let i = 0; i < 3; i++) {
      await clickCell(page, ...move[i]);
      if (i < 2) await waitForState(page, (s) => s.selection.length === i + 1, `pick ${i + 1} of solve ${solves + 1}`);
    }
    await waitForState(page, (s) => s.solvedCount > now.solvedCount &&
      (last || (s.selection.length === 0 && s.picked.flat().every((p) => p === 0))), `solve ${solves + 1} judged`);
  }
  await page.keyboard.type('FOX', { delay: 60 });
  await page.keyboard.press('Enter');
  await waitForState(page, (s) => s.highscores[0][0] === 'FOX', 'the name at the top of the list', 20000);
  await page.waitForFunction(() => zifron.storage().saves > 0 && !zifron.storage().inFlight, { timeout: 10000 });

  await page.reload();
  await titleDrawn(page);
  assert.equal((await state(page)).highscores[0][0], 'FOX', `the list is kept after ${solves} solves`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('Firefox: Tab goes through every control, Shift+Tab the same way back to the game\'s screen', { skip }, async () => {
  const page = await browser.newPage();
  await page.goto(address);
  await titleDrawn(page);
  await page.focus('#screen');
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return e ? e.id || (e.tagName === 'SUMMARY' ? e.parentElement.id : e.tagName) : null;
  });
  // (Past the last control the focus would go to the browser's own bar.)
  const forward = [];
  for (let i = 0; i < 40 && forward[forward.length - 1] !== 'console-box'; i++) {
    await page.keyboard.press('Tab');
    forward.push(await focused());
  }
  for (const control of ['sound', 'fullscreen', 'watch', 'history-box', 'board-box', 'console-box']) {
    assert.ok(forward.includes(control), `Tab reaches ${control}: ${forward.join(' ')}`);
  }
  const backward = [];
  for (let i = 0; i < 40 && backward[backward.length - 1] !== 'screen'; i++) {
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    backward.push(await focused());
  }
  assert.deepEqual(backward.slice(0, -1), forward.slice(0, -1).reverse());
  assert.equal(backward[backward.length - 1], 'screen', 'Shift+Tab comes back to the screen');
  await page.close();
});

// The History chart is made by the program, not the browser: in Firefox too
// its time axis falls on round times of the stored day, and its seconds axis
// spans the games.
test('Firefox: the History chart of one evening\'s games, on round times', { skip }, async () => {
  const page = await browser.newPage();
  await page.goto(address);
  await titleDrawn(page);
  await page.evaluate(() => Module.FS.writeFile('/zifron/history.csv', ['date,language,solved,average,rank,replay,end',
    '2026-12-23 19:04:00,en,60,21.00,,a,last solve', '2026-12-23 19:20:00,en,60,7.20,,b,last solve',
    '2026-12-23 19:35:00,en,60,12.10,,c,last solve', ''].join('\r\n')));
  await page.click('#history-box summary');
  await page.waitForFunction(() => {
    const chart = document.getElementById('history-chart');
    return !chart.hidden && chart.complete && chart.naturalWidth > 0;
  }, { timeout: 10000 });
  const labels = await page.evaluate(async () => {
    const svg = await (await fetch(document.getElementById('history-chart').src)).text();
    return Array.from(new DOMParser().parseFromString(svg, 'image/svg+xml').querySelectorAll('text'),
      (t) => [t.getAttribute('text-anchor'), t.textContent]);
  });
  const clocks = labels.filter(([, t]) => /^\d\d:\d\d$/.test(t)).map(([, t]) => t);
  assert.ok(clocks.length >= 3 && clocks.every((t) => t >= '19:00' && t <= '19:40' && Number(t.slice(3)) % 5 === 0),
    `round times of the evening: ${clocks}`);
  assert.ok(labels.some(([, t]) => t === '2026-12-23'), 'the day named');
  const seconds = labels.filter(([anchor, t]) => anchor === 'end' && /^[\d.]+$/.test(t)).map(([, t]) => Number(t));
  assert.ok(Math.max(...seconds) <= 25 && Math.max(...seconds) >= 21, `the seconds axis: ${seconds}`);
  await page.close();
});
