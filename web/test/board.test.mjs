// The page with a board: a real zifron-board on loopback, serving the built
// page itself (one origin), and the page served apart (the board allows its
// origin). A game played on the page is sent, checked by the board and
// listed, and its replay fetched back and watched; names are shown as text,
// the board's address is kept, and the board's refusals are said.
//
//   ZIFRON_SITE=build-web/wasm/site ZIFRON_BOARD_BINARY=build-web/native/zifron-board node --test web/test/
// Without the board program the test is skipped.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, openPage, serve, site, state, top, waitForState } from '../test_support/pages.mjs';
import {
  cellPoint, findMove, press, solve, startGame, waitForStartButton, waitForStartPrompt,
} from '../test_support/play.mjs';

const boardBinary = path.resolve(process.env.ZIFRON_BOARD_BINARY || path.join(top, 'build-web/native/zifron-board'));
const skip = existsSync(boardBinary) ? false : `no board program at ${boardBinary}`;
const shots = path.resolve(process.env.ZIFRON_SHOTS || path.join(site, '../screenshots'));
mkdirSync(shots, { recursive: true });

let work;
let board; // { process, origin, log }
let pageServer;
let pageOrigin;
let browser;
const boards = {};

function boardCli(...args) {
  const run = spawnSync(boardBinary, args, { cwd: work, encoding: 'utf8', timeout: 60000 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

function newBoard(title, seed = null, ...options) {
  const run = boardCli('new-board', '--database', path.join(work, 'board.sqlite'), '--title', title,
    ...(seed === null ? [] : ['--seed', String(seed)]), ...options);
  assert.equal(run.status, 0, run.stderr);
  const made = JSON.parse(run.stdout);
  return { ...made, api: `${board.origin}/api/boards/${made.code}` };
}

function firstLine(stream, pattern) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const look = (data) => {
      seen += String(data);
      const match = pattern.exec(seen);
      if (match) {
        stream.off('data', look);
        resolve(match);
      }
    };
    stream.on('data', look);
    stream.once('end', () => reject(new Error('ended before ' + pattern + ': ' + seen)));
  });
}

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'zifron-board-page-'));
  let pageAddress;
  ({ server: pageServer, address: pageAddress } = await serve(site));
  pageOrigin = new URL(pageAddress).origin;
  // The board serves the page too; the page served apart is allowed as well.
  const child = spawn(boardBinary, ['serve', '--listen', '127.0.0.1:0', '--database', path.join(work, 'board.sqlite'),
    '--site', site, '--allow-origin', pageOrigin, '--rate', '0', '--verifiers', '2'],
  { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] });
  board = { process: child, log: '' };
  const listening = firstLine(child.stderr, /listening on (http:\/\/\S+)/);
  child.stderr.on('data', (data) => { board.log += String(data); });
  board.origin = (await listening)[1];
  boards.played = newBoard('Class 4b');
  boards.shown = newBoard('The <b>chess</b> club & friends');
  boards.seeded = newBoard('One deal', 7);
  boards.daily = newBoard('Class 4c', null, '--daily', '--time-zone', 'Europe/Berlin');

  browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
});

after(async () => {
  if (browser) await browser.close();
  if (pageServer) pageServer.kill();
  if (board) {
    board.process.kill('SIGTERM');
    await new Promise((resolve) => (board.process.exitCode !== null ? resolve() : board.process.once('exit', resolve)));
  }
  if (work) rmSync(work, { recursive: true, force: true });
});

// --- playing on the page (as the page test plays)

// From the title to a game whose clock runs, by the mouse.
async function startFromTitle(page) {
  await waitForStartButton(page);
  await press(page, false, 320, 105);
  await startGame(page);
}

// A whole game from the title, the name entered and no more games: the game kept, the run ended.
async function playAGame(page, name) {
  await startFromTitle(page);
  await solve(page);
  await page.keyboard.type(name, { delay: 60 });
  await page.keyboard.press('Enter');
  await waitForState(page, (s) => s.highscores[0][0] === name, 'the name at the top of the game\'s own list', 20000);
  // A key ends the list's wait and says no to another game.
  await page.keyboard.press('n');
  await page.waitForFunction(() => zifron.kept.games === 1 && !zifron.running(), null, { timeout: 20000 });
}

// A page opened as openPage opens it, once the program runs.
async function openRunning(context, at) {
  const page = await openPage(context, at);
  await page.waitForFunction(() => zifron.running(), null, { timeout: 30000 });
  return page;
}

async function answerSays(page, pattern, what) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('board-answer').textContent),
    pattern.source, { timeout: 60000 }).catch(async () => {
    assert.fail(`${what}: the answer reads "${await page.locator('#board-answer').textContent()}"`);
  });
}

async function listedNames(page) {
  return page.locator('#board-list tbody tr td:nth-child(2)').allTextContents();
}

async function fetchJson(url) {
  const response = await fetch(url);
  return { status: response.status, body: await response.json() };
}

let replayOnBoard = null; // the replay the first test put on its board

test('a whole game sent from the page is played by the board, listed, and its replay watched on the page',
  { skip }, async () => {
    const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
    const page = await openRunning(context, `${board.origin}/?board=${encodeURIComponent(boards.played.api)}`);
    await playAGame(page, 'BROWSER');
    const kept = await page.evaluate(() => zifron.kept.state);

    // No room beside the screen here: the Board control says a game waits, and opens on a click.
    await page.waitForFunction(() => document.getElementById('board-box').classList.contains('offer'));
    assert.equal(await page.locator('#board-box').evaluate((box) => box.open), false, 'not opened over the screen');
    await page.locator('#board-box summary').click();
    // The offer comes with the name typed into the list.
    const send = page.locator('#board-submit');
    await send.waitFor({ state: 'visible' });
    assert.equal(await send.textContent(), `Send to board ${boards.played.code}`);
    assert.equal(await page.locator('#board-name').inputValue(), 'BROWSER');
    await send.click();
    await answerSays(page, /^On board \w+ at rank 1: BROWSER, \d+ solved/, 'the game entered');
    assert.ok(await send.isHidden(), 'a game sent is offered no more');
    await page.waitForFunction(() => document.querySelector('#board-list tr.new') !== null);
    assert.deepEqual(await listedNames(page), ['BROWSER']);

    const listed = await fetchJson(boards.played.api);
    assert.equal(listed.body.entries.length, 1);
    const entry = listed.body.entries[0];
    assert.equal(entry.name, 'BROWSER');
    assert.equal(entry.solved, kept.solvedCount, 'the board counts the solves the page counted');
    assert.equal(entry.average, await page.locator('#board-list tbody td:nth-child(4)').textContent());
    replayOnBoard = await (await fetch(`${boards.played.api}/games/${entry.id}/replay`)).text();
    assert.match(replayOnBoard, /^end [^\n]* name "BROWSER"/m);

    // Watched from the board, as a replay file is watched.
    await page.locator('#board-list button', { hasText: 'Watch' }).click();
    await page.waitForURL(/watch=1/);
    await page.waitForFunction(() => zifron.watching && zifron.running(), null, { timeout: 15000 });
    assert.equal(await page.evaluate(() => sessionStorage.getItem('zifron.watch')), replayOnBoard);
    await waitForState(page, (s) => s.solvedCount > 0, 'the first solve replayed', 60000);
    assert.ok(await page.locator('#board-submit').isHidden(), 'nothing is offered while a replay is watched');
    assert.deepEqual(page.errors, []);
    await context.close();
  });

test('a board on another origin: its list shown as text, its address kept, its refusals said', { skip }, async () => {
  // A name with markup in it, sent from the command line as the desktop player sends.
  assert.ok(replayOnBoard, 'the first test put a replay on its board');
  const file = path.join(work, 'game.zifron-replay');
  writeFileSync(file, replayOnBoard);
  const nasty = '<img src=x>&amp;';
  const sent = boardCli('submit', boards.shown.api, file, '--name', nasty);
  assert.equal(sent.status, 0, sent.stdout + sent.stderr);

  const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
  const page = await openRunning(context, `${pageOrigin}/?board=${encodeURIComponent(boards.shown.api)}`);
  await page.locator('#board-box summary').click();
  await page.waitForFunction(() => document.querySelectorAll('#board-list tbody tr').length === 1);
  assert.deepEqual(await listedNames(page), [nasty.toUpperCase()]);
  assert.equal(await page.locator('#board-title').textContent(),
    `The <b>chess</b> club & friends (board ${boards.shown.code}, any deal)`);
  assert.equal(await page.locator('#board-sheet img, #board-sheet b').count(), 0, 'no markup from the board is made');

  // The Board field, kept for the next visit; a board's page address does too.
  await page.locator('#board-address').fill(`${board.origin}/b/${boards.seeded.code}`);
  await page.locator('#board-form button').click();
  await page.waitForFunction((code) => document.getElementById('board-title').textContent.includes(code),
    boards.seeded.code);
  assert.equal(await page.locator('#board-address').inputValue(), boards.seeded.api);
  const deal = new URL(await page.locator('#board-deal').getAttribute('href'));
  assert.equal(deal.searchParams.get('seed'), '7', 'a board of one deal offers its deal');
  await page.goto(pageOrigin + '/');
  await page.waitForFunction(() => zifron.running(), null, { timeout: 30000 });
  assert.equal(await page.locator('#board-address').inputValue(), boards.seeded.api);

  // What the page says when there is no board to show.
  const cases = [
    [`${board.origin}/api/boards/ZZZZZZ`, /^Board ZZZZZZ: no such board$/],
    [`http://127.0.0.1:1/api/boards/${boards.shown.code}`, /cannot be reached/],
    ['not a board', /not the address of a board/],
  ];
  await page.locator('#board-box summary').click();
  for (const [address, said] of cases) {
    await page.locator('#board-address').fill(address);
    await page.locator('#board-form button').click();
    await answerSays(page, said, address);
    assert.ok(await page.locator('#board-list').isHidden(), `no list for ${address}`);
  }

  // A game that ended at the pause question: the page asks for a name, the board says why not.
  await page.locator('#board-address').fill(boards.shown.api);
  await page.locator('#board-form button').click();
  await page.waitForFunction(() => document.querySelectorAll('#board-list tbody tr').length === 1);
  await page.locator('#board-box summary').click(); // closed again
  await startFromTitle(page);
  await solve(page, { count: 1 });
  await press(page, false, 590, 454); // the pause button
  await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
  await page.keyboard.press('n');
  await page.waitForFunction(() => zifron.kept.games === 1, null, { timeout: 15000 });
  await page.waitForFunction(() => document.getElementById('board-box').classList.contains('offer'));
  // The once-again question answered from the game's screen; then the Board, opened, stays.
  await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
  await page.focus('#screen');
  await page.keyboard.press('n');
  await page.waitForFunction(() => !zifron.running(), null, { timeout: 20000 });
  await page.locator('#board-box summary').click();
  await page.locator('#board-submit').waitFor({ state: 'visible' });
  await answerSays(page, /^A name for the board\?$/, 'asked for a name');
  await page.locator('#board-name').fill('  ');
  await page.locator('#board-submit').click();
  await answerSays(page, /^A name for the board\?$/, 'a blank name is no name');
  await page.locator('#board-name').fill('Pauser');
  await page.locator('#board-submit').click();
  await answerSays(page, /^The board did not take the game: .*pause question/, 'the pause refused');
  assert.ok(await page.locator('#board-submit').isVisible(), 'a refused game is still offered');
  assert.deepEqual(await listedNames(page), [nasty.toUpperCase()]);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the page from an origin the board does not name gets no answer from it', { skip }, async () => {
  const context = await browser.newContext();
  const other = pageOrigin.replace('127.0.0.1', 'localhost');
  const page = await openRunning(context, `${other}/?board=${encodeURIComponent(boards.shown.api)}`);
  await page.locator('#board-box summary').click();
  await answerSays(page, /cannot be reached/, 'a page the board does not allow');
  assert.ok(await page.locator('#board-list').isHidden());
  await context.close();
});

test('the page reads a board from its address and the name from a replay\'s last game end', { skip }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(pageOrigin + '/?offline=0');
  const addresses = [
    ['https://school.example/api/boards/AB12CD', 'https://school.example/api/boards/AB12CD'],
    ['https://school.example/b/AB12CD/', 'https://school.example/api/boards/AB12CD'],
    ['https://school.example/maths/api/boards/AB12CD', 'https://school.example/maths/api/boards/AB12CD'],
    ['https://school.example/api/boards/AB12CD/games/3/replay', null],
    ['ftp://school.example/api/boards/AB12CD', null],
  ];
  for (const [address, api] of addresses) {
    const read = await page.evaluate((text) => zifronBoard.boardAddress(text), address);
    assert.equal(read && read.api, api, address);
  }
  const header = 'zifron-replay 1\nprogram 1.1.0\nat 5\nclick 1 1\n';
  const ends = [
    ['end 9 games 1 language 2 solved 60 average 1.5 rank 2 name "ADA"\n', { name: 'ADA', ranked: true }],
    ['end 9 games 1 language 1 solved 60 average 1.5 rank 1 name "J\\x9aRG \\"J\\\\\\"" exit 0\n',
      { name: 'JÜRG "J\\"', ranked: true }],
    ['end 4 games 1 language 2 solved 3 average 2 rank - name ""\n', { name: '', ranked: false }],
    // A run of two games: the last one counts.
    ['end 4 games 1 language 2 solved 60 average 2 rank 1 name "OLD"\nat 6\nend 9 games 2 language 2 solved 2 ' +
      'average 2 rank - name ""\n', { name: '', ranked: false }],
    ['', null],
  ];
  for (const [end, game] of ends) {
    assert.deepEqual(await page.evaluate((text) => zifronBoard.lastGame(text), header + end), game, end);
  }
  await context.close();
});

// A board that is busy twice, then takes the game: the panel waits as it is
// told, says so, and sends again; one that stays busy is tried a few times only.
test('a busy board is waited for and tried again, a bounded number of times', { skip }, async () => {
  const { createServer } = await import('node:http');
  const posts = [];
  let busyFor = 2;
  const fake = createServer((request, response) => {
    const headers = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'Retry-After',
      'Content-Type': 'application/json' };
    if (request.method !== 'POST') {
      response.writeHead(200, headers).end(JSON.stringify({ code: 'BUSY01', title: 'Busy', seed: null, entries: [] }));
      return;
    }
    request.resume();
    posts.push(Date.now());
    if (posts.length <= busyFor) {
      response.writeHead(posts.length % 2 ? 429 : 503, { ...headers, 'Retry-After': '1' })
        .end(JSON.stringify({ error: 'busy' }));
      return;
    }
    response.writeHead(201, headers).end(JSON.stringify({ id: 1, rank: 1, name: 'CLASS', solved: 3, average: '9.5' }));
  });
  await new Promise((resolve) => fake.listen(0, '127.0.0.1', resolve));
  try {
    const api = `http://127.0.0.1:${fake.address().port}/api/boards/BUSY01`;
    const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
    const page = await openRunning(context, `${pageOrigin}/?board=${encodeURIComponent(api)}`);
    const offer = () => page.evaluate(() => zifronBoard.gameKept('a.zifron-replay', new TextEncoder().encode(
      'zifron-replay 1\nend 9 games 1 language 2 solved 3 average 9.5 rank 1 name "CLASS"\n')));
    await offer();
    await page.locator('#board-box summary').click();
    await page.locator('#board-submit').click();
    await answerSays(page, /^Board busy, trying again in 1 s \(try 2 of 6\)/, 'the first wait');
    await answerSays(page, /^On board BUSY01 at rank 1: CLASS/, 'sent on the third try');
    assert.equal(posts.length, 3);
    assert.ok(posts[1] - posts[0] >= 900 && posts[2] - posts[1] >= 900, 'each try waited as asked');

    posts.length = 0;
    busyFor = 100;
    await offer();
    await page.locator('#board-submit').click();
    await answerSays(page, /^The board is still busy: try again in 1 s/, 'given up');
    assert.equal(posts.length, 6, 'six tries in all');
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    fake.close();
  }
});

// --- a whole game by touch at a person's pace
//
// Before each tap the player reads the screen for 2 to 6 s. That time passes on
// the page's own clock (Playwright's clock, run forward), so the machine, the
// page's timers and the panel live through it as they would, while the test
// takes a fraction of it. Each tap must land on what it aims at.

function thinker(seed) {
  let x = seed;
  return () => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return 2000 + (x % 4001);
  };
}

// The centre of `selector` (or a point of the screen), checked to be what a finger there touches.
async function aim(page, target) {
  const at = await page.evaluate((t) => {
    let element;
    let x;
    let y;
    if (t.selector) {
      element = document.querySelector(t.selector);
      const r = element.getBoundingClientRect();
      [x, y] = [r.x + r.width / 2, r.y + r.height / 2];
    } else {
      element = document.getElementById('screen');
      const r = element.getBoundingClientRect();
      [x, y] = [r.x + ((t.x + 0.5) * r.width) / 640, r.y + ((t.y + 0.5) * r.height) / 480];
    }
    const hit = document.elementFromPoint(x, y);
    const name = (e) => (e ? e.id || e.tagName + (e.parentElement ? ' in ' + name(e.parentElement) : '') : 'nothing');
    return { x, y, lands: element.contains(hit), hit: name(hit) };
  }, target);
  assert.ok(at.lands, `a tap on ${target.selector || `the screen at ${target.x}, ${target.y}`} lands on ${at.hit}`);
  return at;
}

async function thinkThenTap(page, think, target) {
  await page.clock.runFor(think());
  const at = await aim(page, target);
  await page.touchscreen.tap(at.x, at.y);
}

const screenAt = (x, y) => ({ x, y });
const stripKey = (key) => ({ selector: `#strip button[data-char="${key}"], #strip button[data-key="${key}"]` });

// What the Board sheet covers of the page's own offer and of the keys the game waits for.
async function boardSheetCovers(page) {
  return page.evaluate(() => {
    const box = document.getElementById('board-box');
    const sheet = Array.from(box.children).find((c) => c.tagName !== 'SUMMARY');
    if (!box.open || !sheet.getClientRects().length) return [];
    const s = sheet.getBoundingClientRect();
    const covered = [];
    const others = [document.getElementById('screen'), ...document.querySelectorAll('#strip button, #ended-box > *')];
    for (const other of others) {
      if (!other.getClientRects().length || getComputedStyle(other).visibility === 'hidden') continue;
      const o = other.getBoundingClientRect();
      const x = Math.min(s.right, o.right) - Math.max(s.left, o.left);
      const y = Math.min(s.bottom, o.bottom) - Math.max(s.top, o.top);
      if (x > 0.5 && y > 0.5 && !(other.id === 'screen' && !document.getElementById('ended').hidden)) {
        covered.push(other.id || other.textContent.trim());
      }
    }
    return covered;
  });
}

for (const [device, viewport, seed] of [['a tablet upright', { width: 820, height: 1180 }, 11],
  ['a touch laptop', { width: 1366, height: 768 }, 23]]) {
  test(`${device} (${viewport.width} x ${viewport.height}): a whole game by touch at a person's pace, sent to the board`,
    { skip }, async () => {
      const think = thinker(seed);
      const code = boards[device] = newBoard(`Touch ${viewport.width}`);
      const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
      // Not openRunning: the page's clock is the test's from the first script on.
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(String(error)));
      await page.clock.install();
      await page.goto(`${board.origin}/?board=${encodeURIComponent(code.api)}`);
      await page.waitForFunction(() => zifron.running(), null, { timeout: 30000 });
      await waitForStartButton(page);
      await thinkThenTap(page, think, screenAt(320, 105));
      const dealt = await waitForState(page, (s) => s.board.flat().every((d) => d >= 1 && d <= 9), 'a board dealt');
      await waitForStartPrompt(page, dealt.board);
      await thinkThenTap(page, think, screenAt(320, 240));
      await waitForState(page, (s) => s.startTicks > 0, 'the clock started');

      let taps = 2;
      for (let solves = 0, last = false; !last; solves++) {
        const now = await state(page);
        const move = findMove(now);
        assert.ok(move, 'the board forms a target');
        last = now.solved.every((flag) => flag === 1);
        for (let i = 0; i < 3; i++) {
          const [c, r] = move[i];
          await thinkThenTap(page, think, screenAt(...cellPoint(c, r)));
          taps++;
          if (i < 2) await waitForState(page, (s) => s.selection.length === i + 1, `tap ${i + 1} of solve ${solves + 1}`);
        }
        await waitForState(page,
          (s) => s.solvedCount > now.solvedCount &&
            (last || (s.selection.length === 0 && s.picked.flat().every((p) => !p))),
          `solve ${solves + 1} judged`);
      }

      // The name on the device's keyboard, confirmed on the strip.
      await page.waitForFunction(() => zifron.keys().wanted && zifron.keys().shown, null, { timeout: 20000 });
      await thinkThenTap(page, think, { selector: '#keyboard' });
      await page.keyboard.insertText('patient');
      await thinkThenTap(page, think, stripKey('Enter'));
      await waitForState(page, (s) => s.highscores.some(([n]) => n === 'PATIENT'), 'the name in the list', 20000);
      await waitForState(page, (s) => s.gameOver === 1, 'the list shown');
      await thinkThenTap(page, think, screenAt(320, 240));
      await waitForState(page, (s) => s.gameOver === 0, 'the once-again question');
      await page.waitForFunction(() => zifron.keys().wanted && zifron.keys().shown, null, { timeout: 20000 });
      // The game is kept by now: the Board offers it, over nothing the question needs.
      await page.waitForFunction(() => zifron.kept.games === 1, null, { timeout: 20000 });
      await page.clock.runFor(think());
      assert.ok(await page.locator('#board-box').evaluate((box) => box.classList.contains('offer') || box.open),
        'the Board offers the game');
      assert.deepEqual(await boardSheetCovers(page), [], 'the Board covers nothing of the question');
      await page.screenshot({ path: path.join(shots, `board-touch-${viewport.width}x${viewport.height}-question.png`) });
      await thinkThenTap(page, think, stripKey('n'));
      await page.waitForFunction(() => !zifron.running(), null, { timeout: 20000 });

      // Sent from the end, where the Board covers nothing of the end's offer.
      await page.clock.runFor(think());
      if (!(await page.locator('#board-submit').isVisible())) {
        await thinkThenTap(page, think, { selector: '#board-box summary' });
      }
      await page.locator('#board-submit').waitFor({ state: 'visible' });
      assert.deepEqual(await boardSheetCovers(page), [], 'the Board covers nothing of the end');
      assert.equal(await page.locator('#board-name').inputValue(), 'PATIENT');
      await page.screenshot({ path: path.join(shots, `board-touch-${viewport.width}x${viewport.height}-send.png`) });
      await thinkThenTap(page, think, { selector: '#board-submit' });
      taps++;
      await answerSays(page, /^On board \w+ at rank 1: PATIENT, \d+ solved/, 'the game entered');
      const listed = await fetchJson(code.api);
      assert.deepEqual(listed.body.entries.map((e) => e.name), ['PATIENT']);
      // The panel says the answer, then fetches the list anew.
      await page.waitForFunction(() => document.querySelector('#board-list tr.new') !== null);
      assert.deepEqual(await listedNames(page), ['PATIENT']);
      const kept = await page.evaluate(() => zifron.kept.state);
      assert.equal(listed.body.entries[0].solved, kept.solvedCount);
      assert.ok(Number(listed.body.entries[0].average) >= 2, `a person's average: ${listed.body.entries[0].average} s`);
      console.log(`figure: ${device}: ${taps} taps, a game of ${kept.solvedCount} solves at ` +
        `${listed.body.entries[0].average} s a task`);
      assert.deepEqual(page.errors, []);
      await context.close();
    });
}

test('a pupil\'s link: the page keeps it and sends the game under the pupil, with no name typed', { skip }, async () => {
  const made = newBoard('Class 5a');
  const added = await fetch(`${made.api}/pupils`, {
    method: 'POST', body: 'Ada Lovelace\nBo\n', headers: { Authorization: `Bearer ${made.adminToken}` },
  });
  assert.equal(added.status, 201);
  const link = (await added.json()).pupils[0].link;
  assert.match(link, /#pupil=[0-9a-f]{64}$/);
  // The board is private now: nothing for a stranger.
  assert.equal((await fetch(made.api)).status, 403);

  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await openRunning(context, link);
  assert.equal(await page.evaluate(() => location.hash), '', 'the key is out of the address bar');
  assert.match(await page.evaluate(() => localStorage.getItem('zifron.board.pupil')), /"key":"[0-9a-f]{64}"/);
  await playAGame(page, 'ADA');
  await page.waitForFunction(() => document.getElementById('board-box').classList.contains('offer'));
  // On a phone the controls are behind the menu button, the board among them.
  if (await page.locator('#menu').isVisible()) await page.locator('#menu').click();
  if (!(await page.locator('#board-box').evaluate((box) => box.open))) await page.locator('#board-box summary').click();
  const send = page.locator('#board-submit');
  await send.waitFor({ state: 'visible' });
  assert.ok(await page.locator('#board-name').isHidden(), 'no name to type');
  await send.click();
  await answerSays(page, /^On board \w+ at rank 1: Ada Lovelace, \d+ solved/, 'the game entered under the pupil');
  // The private list, shown to the pupil.
  await page.waitForFunction(() => document.querySelector('#board-list tr.new') !== null);
  assert.deepEqual(await listedNames(page), ['Ada Lovelace']);
  assert.deepEqual(page.errors, []);
  assert.ok(!board.log.includes(link.split('#pupil=')[1]), 'the key is in no log line');
  await context.close();
});

// Last: it deletes the first test's entry to see the board's page catch up.
test('a board\'s page links to play its deal and watch its entries here, refreshes cheaply, and reads well',
  { skip }, async () => {
    assert.ok(replayOnBoard, 'the first test put a replay on its board');
    const { AxeBuilder } = await import('@axe-core/playwright');
    const shots = path.resolve(process.env.ZIFRON_SHOTS || path.join(site, '../screenshots'));
    mkdirSync(shots, { recursive: true });
    const contrast = async (page, what, include = null) => {
      let builder = new AxeBuilder({ page }).withRules(['color-contrast']);
      if (include) builder = builder.include(include);
      const result = await builder.analyze();
      assert.deepEqual(result.violations.map((v) => v.nodes.map((n) => n.target.join(' '))).flat(), [], what);
      assert.ok(result.passes.length > 0, `${what}: axe checked some text`);
    };
    const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });

    // The panel's deal link and list, on the panel's dark background (the link shows beside a game of
    // another seed: opened from the board's link alone, the page plays the board's deal itself).
    const panel = await openRunning(context, `${board.origin}/?board=${encodeURIComponent(boards.seeded.api)}&seed=3`);
    await panel.locator('#board-box').evaluate((box) => { box.open = true; });
    await panel.locator('#board-deal').waitFor({ state: 'visible' });
    await contrast(panel, 'the Board panel', '#board-box');
    await panel.screenshot({ path: path.join(shots, 'board-panel.png') });
    await panel.close();

    // The board's own page: the deal played in the game's page.
    const seededPage = await context.newPage();
    await seededPage.goto(`${board.origin}/b/${boards.seeded.code}`);
    await contrast(seededPage, 'a seeded board\'s page');
    await seededPage.locator('a#play').click();
    await seededPage.waitForURL((url) => url.pathname === '/' && url.searchParams.get('seed') === '7' &&
      new URL(url.searchParams.get('board')).pathname === `/b/${boards.seeded.code}`);
    await seededPage.close();

    // Refreshed every 10 s: the first answer is the list, the next ones say it is unchanged.
    const listed = await fetchJson(boards.played.api);
    const id = listed.body.entries[0].id;
    const asked = [];
    const isList = (response) => new URL(response.url()).pathname === `/api/boards/${boards.played.code}`;
    const boardPage = await context.newPage();
    boardPage.errors = [];
    boardPage.on('pageerror', (error) => boardPage.errors.push(String(error)));
    boardPage.on('console', (message) => { if (message.type() === 'error') boardPage.errors.push(message.text()); });
    boardPage.on('response', (response) => { if (isList(response)) asked.push(response.status()); });
    await boardPage.clock.install();
    await boardPage.goto(`${board.origin}/b/${boards.played.code}`);
    await contrast(boardPage, 'a board\'s page with an entry');
    await boardPage.screenshot({ path: path.join(shots, 'board-page.png') });
    const turn = async () => {
      const answered = boardPage.waitForResponse(isList);
      await boardPage.clock.runFor(10000);
      await answered;
    };
    for (let n = 0; n < 3; n++) await turn();
    await boardPage.clock.runFor(5000); // half a turn: no request
    assert.deepEqual(asked, [200, 304, 304]);
    assert.equal(await boardPage.locator('#entries tbody tr').count(), 1);

    // An entry watched in the game's page, from the board's page.
    const watchPage = await openPage(context, `${board.origin}/b/${boards.played.code}`);
    await watchPage.locator('#entries a', { hasText: `watch ${id}` }).click();
    await watchPage.waitForURL(/watch=1/);
    await watchPage.waitForFunction(() => zifron.watching && zifron.running(), null, { timeout: 15000 });
    assert.equal(await watchPage.evaluate(() => sessionStorage.getItem('zifron.watch')), replayOnBoard);
    assert.equal(new URL(watchPage.url()).searchParams.get('entry'), null, 'watched once, not again on reload');
    assert.deepEqual(watchPage.errors, []);
    await watchPage.close();

    // The entry removed: the next turn brings the list without it.
    const deleted = await fetch(`${boards.played.api}/games/${id}`,
      { method: 'DELETE', headers: { Authorization: `Bearer ${boards.played.adminToken}` } });
    assert.equal(deleted.status, 204);
    await turn();
    assert.equal(asked[asked.length - 1], 200);
    await boardPage.locator('#entries tbody tr').first().waitFor({ state: 'detached' });
    assert.deepEqual(boardPage.errors, []);
    await context.close();
  });

test("a board's link plays today's deal, and only a game of that deal is offered", { skip }, async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
  const page = await openRunning(context, `${pageOrigin}/?board=${encodeURIComponent(boards.daily.api)}`);
  const today = (await fetchJson(boards.daily.api)).body;
  assert.equal(today.deal.every, 'day');
  const seed = String(today.seed);
  const args = await page.evaluate(() => Module.arguments);
  assert.equal(args[args.indexOf('--seed') + 1], seed, 'the program plays the deal of the day');
  const month = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
    'November', 'December'][Number(today.deal.day.slice(5, 7)) - 1];
  assert.equal(await page.locator('#board-played').textContent(),
    `Playing: Today's deal of Class 4c, ${Number(today.deal.day.slice(8))} ${month}.`);
  assert.ok(await page.locator('#board-deal').isHidden(), 'no link to the deal it plays already');

  // A run as the page keeps it, of this deal or another, of one game or two.
  const offer = (dealt, games) => page.evaluate(([dealt, games]) => {
    const text = `zifron-replay 1\nseed ${dealt}\nend 5 games ${games} language 2 solved 9 average 1.5 rank 1 name "ADA"\n`;
    window.zifronBoard.gameKept('run.zifron-replay', new TextEncoder().encode(text));
    return { sendable: !document.getElementById('board-send').hidden,
      said: document.getElementById('board-answer').textContent };
  }, [dealt, games]);
  const other = String((Number(seed) + 1) % 4294967296);
  const another = await offer(other, 1);
  assert.equal(another.sendable, false, 'a game of another deal is not offered');
  assert.match(another.said, /another deal than the board's/);
  assert.equal((await offer(seed, 2)).sendable, false, "a run's second game is not offered");
  assert.equal((await offer(seed, 1)).sendable, true, "a game of today's deal is offered");
  assert.equal(await page.locator('#board-submit').textContent(), `Send to board ${boards.daily.code}`);
  assert.deepEqual(page.errors, []);
  await context.close();
});
