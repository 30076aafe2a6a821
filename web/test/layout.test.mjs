// The page at every size: one touch page and one mouse page are taken through
// the title, play, the pause question and the end, and at each of those the
// viewport is resized through phones, tablets and monitors, upright and on
// their side. At each size no two of the screen, the key strip's keys, the
// last screen's offer, the hint, the controls and an open sheet overlap, and
// all of them lie in view. Keyboard only: Tab and Shift+Tab reach every
// control and come back to the game's screen, whose keys still go to the game.
//
//   ZIFRON_SITE=build-web/wasm/site node --test web/test/layout.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { openPage, site, siteInChromium, state, titleDrawn } from '../test_support/pages.mjs';
import { press, startGame, waitForStartButton } from '../test_support/play.mjs';

const shots = path.resolve(process.env.ZIFRON_SHOTS || path.join(site, '../screenshots'));
mkdirSync(shots, { recursive: true });

const served = siteInChromium();
// A board that is never there: the Board sheet has something to say.
const query = '?board=' + encodeURIComponent('http://127.0.0.1:9/api/boards/AB12CD');

const TOUCH = [
  [320, 480], [360, 640], [375, 667], [390, 844], [412, 915], [600, 960], [768, 1024], [820, 1180], [1024, 1366],
  [480, 320], [640, 360], [667, 375], [844, 390], [915, 412], [960, 600], [1024, 768], [1180, 820], [1366, 1024],
];
const MOUSE = [
  [1280, 900], [1366, 768], [1920, 1080], [2560, 1440], [1440, 900], [1280, 720], [1024, 768], [1180, 820], [780, 493],
  [800, 600], [700, 900], [1080, 1920], [1440, 2560], [640, 480],
];

// Every visible rectangle that must stand alone, in page coordinates.
function rectangles(page) {
  return page.evaluate(() => {
    const seen = [];
    const add = (what, element) => {
      if (!element || !element.getClientRects().length) return;
      const style = getComputedStyle(element);
      if (style.visibility === 'hidden') return;
      const r = element.getBoundingClientRect();
      if (r.width && r.height) seen.push({ what, x: r.x, y: r.y, width: r.width, height: r.height });
    };
    add('screen', document.getElementById('screen'));
    for (const key of document.querySelectorAll('#strip button')) add('strip ' + key.textContent, key);
    for (const part of document.querySelectorAll('#ended-box > *')) add('offer ' + part.tagName, part);
    const hint = document.getElementById('hint');
    if (hint.getClientRects().length && getComputedStyle(hint).visibility !== 'hidden') {
      // The hint's words, not the band they lie in.
      const range = document.createRange();
      range.selectNodeContents(hint);
      const r = range.getBoundingClientRect();
      seen.push({ what: 'hint', x: r.x, y: r.y, width: r.width, height: r.height });
    }
    const menu = document.getElementById('menu');
    if (menu.offsetParent) add('menu', menu);
    else add('controls', document.getElementById('panel'));
    for (const box of document.querySelectorAll('#panel details[open]')) {
      if (box.dataset.placed === 'room') add('sheet ' + box.id, Array.from(box.children).find((c) => c.tagName !== 'SUMMARY'));
    }
    add('update', document.getElementById('update'));
    return { seen, width: innerWidth, height: innerHeight };
  });
}

function overlap(a, b) {
  const x = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const y = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return x > 0.5 && y > 0.5 ? Math.round(Math.min(x, y)) : 0;
}

// At each size: everything in view and apart; with room for a sheet, the
// Board sheet opened there is apart from all of it too.
async function sweep(page, sizes, when, faults) {
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const roomy = await page.evaluate(() => {
      const room = zifron.sheetRoom();
      const board = document.getElementById('board-box');
      if (room && !board.open) board.open = true;
      return room !== null;
    });
    if (roomy) await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const { seen } = await rectangles(page);
    const at = `${when} at ${width} x ${height}`;
    if (!seen.some((r) => r.what === 'screen')) faults.push(`${at}: no screen`);
    for (const r of seen) {
      if (r.x < -0.5 || r.y < -0.5 || r.x + r.width > width + 0.5 || r.y + r.height > height + 0.5) {
        faults.push(`${at}: ${r.what} out of view ${JSON.stringify(r)}`);
      }
    }
    for (let i = 0; i < seen.length; i++) {
      for (let j = i + 1; j < seen.length; j++) {
        const a = seen[i];
        const b = seen[j];
        if (a.what.split(' ')[0] === b.what.split(' ')[0] && a.what !== 'screen') continue;
        const by = overlap(a, b);
        if (by) faults.push(`${at}: ${a.what} and ${b.what} overlap by ${by} px`);
      }
    }
    if (roomy) await page.evaluate(() => { document.getElementById('board-box').open = false; });
  }
}

// Title, a game started, the pause question, its "no" and the once-again
// question's "no": the page at each of those, at every size.
for (const [kind, sizes] of [['touch', TOUCH], ['mouse', MOUSE]]) {
  test(`by ${kind}: nothing covers the screen or another control at ${sizes.length} sizes`, async () => {
    const touch = kind === 'touch';
    const [width, height] = sizes[0];
    const context = await served.browser.newContext({ viewport: { width, height }, hasTouch: touch, isMobile: touch });
    const page = await openPage(context, served.address + query);
    await titleDrawn(page);
    const faults = [];
    await sweep(page, sizes, 'the title', faults);

    await page.setViewportSize({ width, height });
    await press(page, touch, 320, 105);
    await startGame(page, { touch });
    await sweep(page, sizes, 'play', faults);

    await page.setViewportSize({ width, height });
    await press(page, touch, 590, 454);
    await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
    if (touch) await page.waitForFunction(() => zifron.keys().shown);
    await page.screenshot({ path: path.join(shots, `layout-${kind}-pause.png`) });
    await sweep(page, sizes, 'the pause question', faults);

    await page.setViewportSize({ width, height });
    if (touch) await page.locator('#strip button[data-char="n"]').tap();
    else await page.keyboard.press('n');
    await page.waitForFunction(() => !zifron.keys().wanted, null, { timeout: 15000 });
    await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
    if (touch) await page.locator('#strip button[data-char="n"]').tap();
    else await page.keyboard.press('n');
    await page.waitForFunction(() => !zifron.running(), null, { timeout: 20000 });
    await sweep(page, sizes, 'the end', faults);
    for (const [w, h] of [[320, 480], [1366, 768]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.screenshot({ path: path.join(shots, `layout-${kind}-end-${w}x${h}.png`) });
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
}

// The focus, one Tab at a time, until it is back on the game's screen; the
// ids (or names) of what had it on the way.
async function tabRound(page, key) {
  const visited = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press(key);
    const at = await page.evaluate(() => {
      const e = document.activeElement;
      return e ? e.id || (e.tagName === 'SUMMARY' ? e.parentElement.id : e.tagName) : null;
    });
    if (at === 'screen') return visited;
    visited.push(at);
  }
  assert.fail(`${key} never came back to the screen: ${visited.join(' ')}`);
}

test('by keyboard alone: Tab and Shift+Tab reach every control and return to the game, whose keys still work',
  async () => {
    const context = await served.browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await openPage(context, served.address + query);
    await titleDrawn(page);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the game has the focus at first');
    assert.ok(await page.locator('#focus-hint').isVisible(), 'the page says how the focus leaves the screen');
    assert.match(await page.locator('#screen').evaluate((c) =>
      document.getElementById(c.getAttribute('aria-describedby')).textContent), /Tab/);
    await page.locator('#board-box').evaluate((box) => { box.open = false; });

    const forward = await tabRound(page, 'Tab');
    for (const control of ['mouse-mode', 'sound', 'fullscreen', 'watch', 'history-box', 'board-box', 'console-box']) {
      assert.ok(forward.includes(control), `Tab reaches ${control}: ${forward.join(' ')}`);
    }
    const backward = await tabRound(page, 'Shift+Tab');
    assert.deepEqual(backward.filter((id) => id !== 'BODY'), forward.filter((id) => id !== 'BODY').reverse(),
      'Shift+Tab goes the same way back');

    // Each control works from the keyboard: the sound, a sheet opened, a board field typed in.
    const focusOn = async (id) => {
      for (let i = 0; i < 40 && (await page.evaluate(() => document.activeElement.id ||
        document.activeElement.parentElement.id)) !== id; i++) await page.keyboard.press('Tab');
    };
    await focusOn('sound');
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#sound').isChecked(), false, 'Space turns the sound off');
    await focusOn('history-box');
    await page.keyboard.press('Enter');
    assert.ok(await page.locator('#history-box').evaluate((box) => box.open), 'Enter opens History');
    await focusOn('board-box');
    await page.keyboard.press('Enter');
    assert.ok(await page.locator('#board-box').evaluate((box) => box.open), 'Enter opens Board');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'board-address');
    await page.keyboard.type('x');
    assert.match(await page.locator('#board-address').inputValue(), /x$/, 'typed into the field, not the game');
    await page.screenshot({ path: path.join(shots, 'keyboard-board.png') });

    // Back in the game by Tab: the pause question is answered by its key.
    await page.locator('#board-box').evaluate((box) => { box.open = false; });
    await tabRound(page, 'Tab');
    await press(page, false, 320, 105);
    await startGame(page);
    await press(page, false, 590, 454);
    await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
    await page.keyboard.press('Shift+Tab');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen', 'Shift+Tab leaves the screen');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'and Tab comes back');
    await page.keyboard.press('j');
    await page.waitForFunction(() => !zifron.keys().wanted, null, { timeout: 15000 });
    assert.equal((await state(page)).gameOver, 0);
    await context.close();
  });

// What the History sheet shows of a history put into the page's storage: the
// chart drawn as wide as the sheet (its text never shrunk), the seconds axis
// from the games, the cut-off named above it, games ended at the pause listed
// as such and left out of the figures; no chart and "no games" only with none.
test('the History sheet: its chart fits the games and the sheet, at 1280 x 900 and 320 x 640', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await openPage(context, served.address);
  await titleDrawn(page);
  const history = page.locator('#history-box');
  const reopen = async () => {
    if (await page.locator('#menu').isVisible() && !(await history.isVisible())) await page.locator('#menu').click();
    const frames = () => page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await history.evaluate((box) => { box.open = false; });
    await frames();
    await page.locator('#history-box summary').click();
    await frames();
    await page.waitForFunction(() => {
      const chart = document.getElementById('history-chart');
      return chart.hidden || (chart.complete && chart.naturalWidth > 0);
    });
  };
  const shown = () => page.evaluate(async () => {
    const chart = document.getElementById('history-chart');
    const text = document.getElementById('history-text').textContent;
    if (chart.hidden) return { text, chart: null };
    const svg = await (await fetch(chart.src)).text();
    const sheet = document.getElementById('history-sheet').getBoundingClientRect();
    const box = chart.getBoundingClientRect();
    return { text, svg, drawn: chart.naturalWidth, width: box.width, right: box.right, sheetRight: sheet.right,
      labels: Array.from(new DOMParser().parseFromString(svg, 'image/svg+xml').querySelectorAll('text'),
        (t) => t.textContent),
      seconds: Array.from(new DOMParser().parseFromString(svg, 'image/svg+xml')
        .querySelectorAll('text[text-anchor="end"]'), (t) => Number(t.textContent)) };
  });
  const store = (lines) => page.evaluate((text) => {
    Module.FS.writeFile('/zifron/history.csv', text);
  }, lines.map((line) => line + '\r\n').join(''));

  await reopen();
  let now = await shown();
  assert.match(now.text, /^No games in the history yet\./);
  assert.equal(now.chart, null, 'no chart without games');

  // Written partly before rows said how a game ended.
  await store(['date,language,solved,average,rank,replay',
    '2026-12-20 10:00:00,en,60,14.00,3,a.zifron-replay',
    '2026-12-21 18:30:00,en,60,9.00,1,b.zifron-replay',
    '2026-12-22 12:00:00,en,2,10.99,,c.zifron-replay,pause',
    '2026-12-24 08:15:00,de,60,11.50,2,d.zifron-replay,last solve',
    '2026-12-25 12:00:00,en,3,30.00,,e.zifron-replay,pause',
    '2026-12-26 21:00:00,en,60,8.25,1,f.zifron-replay,last solve']);
  for (const [width, height] of [[1280, 900], [320, 640]]) {
    await page.setViewportSize({ width, height });
    await reopen();
    now = await shown();
    const at = `at ${width} x ${height}`;
    assert.match(now.text, /2 solved +10\.99 s {2}at pause {2}c\.zifron-replay/, at);
    assert.match(now.text, /Best average: +last 10 8\.25 s, all 4 games 8\.25 s/, at);
    assert.match(now.text, /Not counted: 2 ended at the pause\./, at);
    assert.ok(now.labels.includes('top ten cut-off 205.00 s, above the chart'), `${at}: ${now.labels}`);
    assert.ok(now.labels.includes('ended at the pause'), at);
    assert.ok(now.seconds.length >= 3 && Math.max(...now.seconds) <= 40,
      `${at}: the seconds axis fits the games: ${now.seconds}`);
    assert.ok(!now.labels.some((t) => /1970/.test(t)), at);
    assert.ok(Math.abs(now.width - now.drawn) < 1, `${at}: drawn ${now.drawn} wide, shown ${now.width} wide`);
    assert.ok(now.right <= now.sheetRight + 0.5 && now.right <= width, `${at}: the chart lies in its sheet`);
    await page.locator('#history-chart').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots, `history-${width}x${height}.png`) });
  }

  // Only games ended at the pause: listed, and drawn apart from any line.
  await store(['date,language,solved,average,rank,replay,end',
    '2026-12-22 12:00:00,en,2,4.00,,c.zifron-replay,pause',
    '2026-12-22 12:10:00,en,1,6.00,,d.zifron-replay,pause']);
  await reopen();
  now = await shown();
  assert.match(now.text, /Best average: +last 10 -, all 0 games -/);
  assert.ok(now.labels.includes('ended at the pause') && !now.labels.includes('no games yet'), `${now.labels}`);
  assert.ok(!now.svg.includes('<polyline'), 'no line through games ended at the pause');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// A sheet the player opened over the screen, or the folded controls, go
// when the game asks for a key: nothing lies over the question. The page's
// clock stands still while the pause button is pressed and the sheet opened,
// so the question comes only after.
for (const [kind, viewport] of [['mouse', { width: 1366, height: 768 }], ['touch', { width: 390, height: 844 }]]) {
  test(`by ${kind} at ${viewport.width} x ${viewport.height}: what the player opened closes when the game asks`,
    async () => {
      const touch = kind === 'touch';
      const context = await served.browser.newContext({ viewport, hasTouch: touch, isMobile: touch });
      const page = await context.newPage();
      await page.clock.install();
      await page.goto(served.address);
      // The whole load waited for here (30 s, as titleDrawn waits), not only the title's drawing.
      await waitForStartButton(page, 1500);
      await press(page, touch, 320, 105);
      await startGame(page, { touch });

      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
      await press(page, touch, 590, 454);
      const tap = (selector) => (touch ? page.locator(selector).tap() : page.locator(selector).click());
      if (touch) await tap('#menu');
      await tap('#history-box summary');
      const opened = await page.evaluate(async () => {
        // A task's turn for the sheet's toggle (the page's timers stand still).
        await new Promise((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = resolve;
          channel.port2.postMessage(0);
        });
        return { history: document.getElementById('history-box').dataset.placed,
          panel: document.getElementById('panel').classList.contains('open'), wanted: zifron.keys().wanted };
      });
      assert.deepEqual(opened, touch ? { history: '', panel: true, wanted: false } :
        { history: 'over', panel: false, wanted: false }, 'opened over the screen before the question');
      await page.clock.resume();
      await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
      await page.waitForFunction(() => !document.getElementById('history-sheet').checkVisibility() &&
        !document.getElementById('panel').classList.contains('open'), null, { timeout: 5000 })
        .catch(async () => assert.fail('the sheet or the controls stay over the question: ' +
          JSON.stringify(await page.evaluate(() => ({ open: document.getElementById('history-box').open,
            placed: document.getElementById('history-box').dataset.placed,
            panel: document.getElementById('panel').className, keys: zifron.keys() })))));
      // The key goes to the game, also from where the focus was.
      if (touch) await page.locator('#strip button[data-char="j"]').tap();
      else await page.keyboard.press('j');
      await page.waitForFunction(() => !zifron.keys().wanted, null, { timeout: 15000 });
      assert.equal((await state(page)).gameOver, 0, 'the answer went to the game');
      await context.close();
    });
}
