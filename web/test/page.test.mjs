// The page in a real browser (Debian's Chromium through playwright-core):
// title screen, start, play screen, picks, a whole game whose list survives a
// reload, a list put into the browser's storage that the next load reads, and
// a game's replay downloaded, played back natively (ZIFRON_BINARY) and watched;
// the layout on phones, and what axe-core and Lighthouse find.
// Figures (load time, idle CPU, frame time, Lighthouse's scores) are printed.
//
//   ZIFRON_SITE=build-web/wasm/site node --test web/test/
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  openPage, showsPicture, site, siteInChromium, state, titleDrawn, top, waitForState,
} from '../test_support/pages.mjs';
import {
  cellPoint, findMove, press, solve, startGame, waitForBoardDrawn, waitForStartPrompt,
} from '../test_support/play.mjs';

// Screenshots of the page at each size, to look at.
const shots = path.resolve(process.env.ZIFRON_SHOTS || path.join(site, '../screenshots'));
mkdirSync(shots, { recursive: true });

const served = siteInChromium(['--autoplay-policy=no-user-gesture-required']);
let figures = [];

function figure(name, value, unit) {
  figures.push(`${name}: ${value} ${unit}`);
  console.log(`figure: ${name}: ${value} ${unit}`);
}

after(() => {
  if (figures.length) console.log('figures:\n  ' + figures.join('\n  '));
});

// --- the screen

const WIDTH = 640;
const HEIGHT = 480;

// The canvas holds exactly the frame the host last drew.
async function canvasMatchesMachine(page) {
  return page.evaluate(() => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
    let hash = 2166136261;
    for (let i = 0; i < data.length; i++) hash = Math.imul(hash ^ data[i], 16777619) >>> 0;
    return hash === zifron.presentedHash();
  });
}

// Machine time and wall time together. The machine runs a sync interval
// ahead and then waits for the wall clock, so one look is off by up to that
// interval: this is the mean of a few looks spread over more than one.
async function clocks(page) {
  let t = 0;
  let now = 0;
  const looks = 8;
  for (let i = 0; i < looks; i++) {
    const look = await page.evaluate(() => ({ now: performance.now(), t: zifron.state().t }));
    t += look.t / looks;
    now += look.now / looks;
    await page.waitForTimeout(13);
  }
  return { t, now };
}

const clickScreen = (page, x, y) => press(page, false, x, y);
const clickCell = (page, column, row) => press(page, false, ...cellPoint(column, row));

const BUTTONS = [
  ['startd', 85], ['dflag2', 135], ['gbflag4', 185], ['new', 235], ['mouse5', 285], ['exit', 335],
];

// The title drawn, and here also checked: each of its buttons is its picture.
// `pointerAt`: where the game's pointer still is when the page's pointer
// cannot move it; a button under it is not compared.
async function waitForTitle(page, pointerAt = null) {
  await titleDrawn(page);
  // The pointer starts in the middle, over a button: out of the way with it.
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.move(box.x + box.width - 20, box.y + 20);
  for (let tries = 0; ; tries++) {
    const all = [];
    for (const [name, top] of BUTTONS) {
      const covered = pointerAt && pointerAt[1] > top - 20 && pointerAt[1] <= top + 41;
      all.push(covered || (await showsPicture(page, name, 290, top)));
    }
    if (all.every(Boolean)) return;
    if (tries > 100) assert.fail('the title buttons are not the pictures: ' + JSON.stringify(all));
    await page.waitForTimeout(20);
  }
}

// --- the board

// The play screen is what this file tests: the tiles across the board are
// checked, not only the one drawn last.
const TILES = [[1, 1], [7, 6], [4, 3]];

// As the first click waits for the start prompt (waitForStartPrompt), a
// click after a pause waits for the pause button drawn again.
async function waitForPlayResumed(page, board) {
  await waitForBoardDrawn(page, board, TILES);
  for (let tries = 0; !(await showsPicture(page, 'exit', 560, 434)); tries++) {
    if (tries > 200) assert.fail('the pause button is not drawn again');
    await page.waitForTimeout(20);
  }
}

// --- the tests

test('the title screen is drawn, shown as the machine drew it, and costs little while idle', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1300, height: 1200 } });
  const page = await openPage(context, served.address);
  await waitForTitle(page);
  const loaded = await page.evaluate(() => ({ now: performance.now(), stats: zifron.stats }));
  figure('page load to title screen complete', Math.round(loaded.stats.lastFrameAt), 'ms');
  figure('page load to runtime ready', Math.round(loaded.stats.runtimeReadyAt), 'ms');

  assert.ok(await canvasMatchesMachine(page), 'the canvas holds the frame the host drew');
  const box = await page.locator('#screen').boundingBox();
  assert.equal(box.width / WIDTH, 2, 'a 1300 x 1200 window shows the screen twice its size');
  assert.equal(box.height / HEIGHT, 2);

  const first = await state(page);
  assert.equal(first.mode, 0x12);
  assert.deepEqual(first.highscores[0], ['QUIRNBAK1', 25], 'a browser with nothing kept has the built-in list');
  const text = await page.locator('#console').textContent();
  assert.match(text, /startd\.ico/, 'the loading lines are under the screen');

  // Idle at the title: the program polls and cycles its prompt's colours.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const c0 = await clocks(page);
  // The state lines stay outside the busy span: each costs the page about half a millisecond.
  const s0 = await page.evaluate(() => ({ now: performance.now(), t: zifron.state().t, stats: { ...zifron.stats } }));
  const before0 = await metric();
  const cpu0 = browserCpuSeconds();
  await page.waitForTimeout(5000);
  const cpu1 = browserCpuSeconds();
  const before1 = await metric();
  const s1 = await page.evaluate(() => ({ now: performance.now(), t: zifron.state().t, stats: { ...zifron.stats } }));
  const c1 = await clocks(page);
  const seconds = (s1.now - s0.now) / 1000;
  figure('idle at title: page main thread busy', ((100 * (before1.TaskDuration - before0.TaskDuration)) / seconds).toFixed(1), '% of one core');
  if (cpu0 !== null && cpu1 !== null) {
    figure('idle at title: all browser processes', ((100 * (cpu1 - cpu0)) / seconds).toFixed(1), '% of one core');
  }
  figure('idle at title: machine time per real time', ((c1.t - c0.t) / (c1.now - c0.now)).toFixed(3), '');
  const frames = s1.stats.frames - s0.stats.frames;
  figure('idle at title: frames drawn', (frames / seconds).toFixed(1), 'per second');
  const frameMs = (s1.stats.renderMs - s0.stats.renderMs + s1.stats.putMs - s0.stats.putMs) / Math.max(1, frames);
  figure('frame time (640x480 RGBA made in wasm + putImageData)', frameMs.toFixed(2), 'ms');
  figure('frame time, worst so far', s1.stats.worstFrameMs.toFixed(2), 'ms');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// CPU seconds of the browser and all its children, from /proc (Linux only).
function browserCpuSeconds() {
  try {
    const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
    const parents = new Map();
    const times = new Map();
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        parents.set(Number(entry), Number(fields[1]));
        times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
      } catch {
        // gone meanwhile
      }
    }
    const rootPid = chromiumPid();
    if (!rootPid) return null;
    let total = 0;
    for (const [pid, seconds] of times) {
      for (let p = pid; p; p = parents.get(p)) {
        if (p === rootPid) {
          total += seconds;
          break;
        }
      }
    }
    return total;
  } catch {
    return null;
  }
}

function chromiumPid() {
  // playwright-core does not hand out the process of a launched browser's
  // Browser object, but its children are ours: the one whose parent is us.
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === process.pid && /chrom/.test(stat.slice(0, stat.lastIndexOf(')')))) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

test('start, the play screen and picks, and a whole game whose list survives a reload', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1000, height: 800 } });
  let page = await openPage(context, served.address);
  await waitForTitle(page);

  await clickScreen(page, 320, 105); // start
  let now = await waitForState(page, (s) => s.board.flat().every((d) => d >= 1 && d <= 9), 'a board dealt');
  // The start button's three rising tones, each as long as the machine made it.
  const tones = await page.evaluate(() => zifron.audio.log.map((t) => ({ hz: t.hz, ms: (t.stop - t.start) * 1000 })));
  const fanfare = tones.slice(-3);
  assert.deepEqual(fanfare.map((t) => t.hz), [500, 700, 1000]);
  const machineTones = now.tones.slice(-3);
  for (let i = 0; i < 3; i++) assert.ok(Math.abs(fanfare[i].ms - machineTones[i][2]) < 0.01, JSON.stringify({ fanfare, machineTones }));

  await waitForStartPrompt(page, now.board, TILES);
  assert.ok(await canvasMatchesMachine(page));

  await clickScreen(page, 320, 240); // the first click starts the clock and picks nothing
  await waitForState(page, (s) => s.startTicks > 0, 'the clock started');
  now = await state(page);
  assert.deepEqual(now.selection, []);

  // A pick and a second click on the same cell take it back: two quick
  // clicks are two presses.
  await clickCell(page, 2, 2);
  await waitForState(page, (s) => s.selection.length === 1 && s.picked[1][1] === 1, 'cell (2, 2) picked');
  await clickCell(page, 2, 2);
  await waitForState(page, (s) => s.selection.length === 0 && s.picked[1][1] === 0, 'cell (2, 2) given back');

  // Every solve the test finds, until the game ends with the list to enter.
  const started = Date.now();
  const solves = await solve(page);
  assert.ok(solves > 5, `solved ${solves} tasks`);
  figure('a whole game by the test', ((Date.now() - started) / 1000).toFixed(1), `s for ${solves} solves`);

  // The name goes into the list, the list is saved, and "no more" ends the run.
  await page.keyboard.type('BROWSER', { delay: 60 });
  await page.keyboard.press('Enter');
  await waitForState(page, (s) => s.highscores[0][0] === 'BROWSER', 'the name at the top of the list', 20000);
  await page.waitForFunction(() => zifron.storage().saves > 0 && !zifron.storage().inFlight, null, { timeout: 10000 });
  await page.keyboard.press('n');
  await page.waitForFunction(() => !zifron.running(), null, { timeout: 20000 });
  assert.match(await page.locator('#status').textContent(), /Thanks for playing/);

  await page.reload();
  await waitForTitle(page);
  now = await state(page);
  assert.equal(now.highscores[0][0], 'BROWSER', 'the saved list is back: ' + JSON.stringify(now.highscores));
  assert.deepEqual(page.errors, []);
  await context.close();
});

// --- replays: a game played on the page, downloaded, played back by the
// native program and watched on the page end alike.

// The native program, with the pictures the page was built from beside it.
const nativeBinary = path.resolve(process.env.ZIFRON_BINARY || path.join(top, 'build-web/native/zifron'));
const nativePictures = path.join(path.dirname(nativeBinary), 'play');

// What a replay must reproduce of a game's end.
function gameEnd(s) {
  return { board: s.board, solved: s.solved, targets: s.targets, solvedCount: s.solvedCount, ticks: s.ticks };
}

// The replay played back headless in a directory of its own; gives the end
// state and what --verify says.
function playBackNatively(file) {
  const directory = mkdtempSync(path.join(os.tmpdir(), 'zifron-page-replay-'));
  try {
    for (const name of readdirSync(nativePictures)) {
      if (name.endsWith('.ico')) copyFileSync(path.join(nativePictures, name), path.join(directory, name));
    }
    const stateFile = path.join(directory, 'state.jsonl');
    const run = spawnSync(nativeBinary, ['--headless', '--replay', file, '--state', stateFile], { cwd: directory, encoding: 'utf8' });
    assert.equal(run.status, 255, 'the replay played back: ' + run.stderr);
    assert.equal(run.stderr, '', 'the replay ended as recorded');
    const lines = readFileSync(stateFile, 'utf8').trim().split('\n');
    const verify = spawnSync(nativeBinary, ['--verify', file], { cwd: directory, encoding: 'utf8' });
    return { state: JSON.parse(lines[lines.length - 1]), verify };
  } finally {
    rmSync(directory, { recursive: true, force: true });
  }
}

test('a game is kept: downloaded, its replay ends alike natively and watched on the page, and the history shows it', async () => {
  assert.ok(existsSync(nativeBinary), `the native program ${nativeBinary} (scripts/web.sh builds it)`);
  const context = await served.browser.newContext({ viewport: { width: 1000, height: 900 }, acceptDownloads: true });
  let page = await openPage(context, served.address + '?seed=4242');
  await waitForTitle(page);
  await clickScreen(page, 320, 105);
  await startGame(page, { cells: TILES });
  await solve(page, { count: 2 });
  // One pick left standing, then the pause prompt and "no".
  await clickCell(page, ...findMove(await state(page))[0]);
  await waitForState(page, (s) => s.selection.length === 1, 'a pick left standing');
  await clickScreen(page, 590, 454);
  await page.waitForFunction(() => zifron.keys().wanted, null, { timeout: 15000 });
  await page.keyboard.press('n');
  await page.waitForFunction(() => zifron.kept.games === 1, null, { timeout: 15000 });
  const kept = await page.evaluate(() => zifron.kept);
  assert.match(kept.name, /^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(-\d+)?\.zifron-replay$/);
  const solved = kept.state.solvedCount;
  assert.ok(solved >= 2, `solved ${solved}`);

  const link = page.locator('#download');
  await link.waitFor({ state: 'visible' });
  assert.equal(await link.textContent(), 'Download replay');
  await page.screenshot({ path: path.join(shots, 'replay-download.png') });
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  assert.equal(download.suggestedFilename(), kept.name);
  const file = path.join(mkdtempSync(path.join(os.tmpdir(), 'zifron-download-')), kept.name);
  await download.saveAs(file);

  const native = playBackNatively(file);
  assert.deepEqual(gameEnd(native.state), gameEnd(kept.state));
  assert.equal(native.verify.status, 0, native.verify.stdout + native.verify.stderr);
  assert.match(native.verify.stdout, new RegExp(`solved ${solved}, average [0-9.]+ s, rank -: consistent`));

  // The history, kept in the browser's storage: the game just played, its figures and the chart.
  await page.waitForFunction(() => !zifron.storage().inFlight && !zifron.storage().again, null, { timeout: 10000 });
  await page.reload();
  await waitForTitle(page);
  await page.locator('#history-box summary').click();
  await page.waitForFunction((name) => document.getElementById('history-text').textContent.includes(name), kept.name);
  const report = await page.locator('#history-text').textContent();
  // Ended at the pause: listed as such, and in no figure.
  assert.match(report, new RegExp(`${solved} solved +[0-9.]+ s {2}at pause {2}${kept.name}`));
  assert.match(report, /Best average: +last 10 -, all 0 games -/);
  assert.match(report, /Not counted: 1 ended at the pause\./);
  await page.waitForFunction(() => {
    const chart = document.getElementById('history-chart');
    return !chart.hidden && chart.complete && chart.naturalWidth > 0;
  });
  // What holds the player back, from the solves kept with the game.
  const progress = await page.locator('#progress-text').textContent();
  assert.match(progress, new RegExp(`What holds you back:\\n  In the last four weeks: 1 game, [1-9]\\d* sums, [0-9.]+ s a sum\\.`));
  assert.match(progress, /A few more games, and the tables can be told apart\./);
  await page.waitForFunction(() => {
    const chart = document.getElementById('progress-chart');
    return !chart.hidden && chart.complete && chart.naturalWidth > 0;
  });
  await page.locator('#history-box').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(shots, 'replay-history.png'), fullPage: true });
  await page.locator('#progress-chart').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(shots, 'history-progress.png') });

  // Watched on the page, from the start and list it recorded.
  await page.setInputFiles('#watch-file', file);
  await page.waitForURL(/watch=1/);
  await page.waitForFunction(() => zifron.watching && zifron.running(), null, { timeout: 15000 });
  assert.match(await page.locator('#status').textContent(), /replay/);
  await waitForState(page, (s) => s.solvedCount > 0, 'the first solve replayed', 60000);
  await page.screenshot({ path: path.join(shots, 'replay-watching.png') });
  // The player's clicks go nowhere; Space holds the machine still and lets it go on.
  await clickCell(page, 7, 6);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => /paused/.test(document.getElementById('status').textContent));
  const heldAt = (await state(page)).t;
  await page.waitForTimeout(400);
  assert.equal((await state(page)).t, heldAt, 'the machine stands still while paused');
  await page.keyboard.press('Space');
  await waitForState(page, (s) => s.t > heldAt, 'the replay going on');
  await page.waitForFunction(() => zifron.endState() !== null, null, { timeout: 60000 });
  const watchedEnd = await page.evaluate(() => zifron.replayEnd());
  assert.deepEqual(gameEnd(watchedEnd), gameEnd(kept.state));
  assert.match(await page.locator('#status').textContent(), /replay has ended/);
  assert.deepEqual(page.errors, []);
  rmSync(path.dirname(file), { recursive: true, force: true });
  await context.close();
});

// A Real48 of a whole number of seconds: exponent byte (bias 129), then 39
// fraction bits and the sign, little-endian.
function real48(value) {
  const exponent = Math.floor(Math.log2(value));
  let mantissa = BigInt(Math.round((value / 2 ** exponent - 1) * 2 ** 39));
  const bytes = [exponent + 129];
  for (let i = 0; i < 5; i++) {
    bytes.push(Number(mantissa & 0xffn));
    mantissa >>= 8n;
  }
  return bytes;
}

// The highscore file: ten records of a name (length byte and 20 characters)
// and a Real48 time; here the times are step, 2 step, ...
function listFile(names, step) {
  const file = [];
  names.forEach((name, i) => {
    const record = [name.length, ...Array.from(name, (c) => c.charCodeAt(0))];
    while (record.length < 21) record.push(0);
    file.push(...record, ...real48(step * (i + 1)));
  });
  assert.equal(file.length, 270);
  return file;
}

test('a list put into the browser storage is the one the next load reads', async () => {
  const context = await served.browser.newContext();
  let page = await openPage(context, served.address);
  await waitForTitle(page);
  const names = Array.from({ length: 10 }, (_, i) => 'KEPT' + (i + 1));
  const file = listFile(names, 7);
  await page.evaluate(async (bytes) => {
    Module.FS.writeFile('/zifron/zifron1.dat', new Uint8Array(bytes));
    await new Promise((resolve, reject) => Module.FS.syncfs(false, (error) => (error ? reject(error) : resolve())));
  }, file);
  await page.reload();
  await waitForTitle(page);
  const now = await state(page);
  assert.deepEqual(now.highscores, names.map((name, i) => [name, 7 * (i + 1)]));
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a captured pointer moves the mouse by mickeys, and the capturing click is no press', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  await page.goto(served.address + '?mouse=capture');
  await waitForTitle(page, [320, 240]);
  const box = await page.locator('#screen').boundingBox();
  const before = await state(page);
  await page.mouse.click(box.x + 100, box.y + 100);
  await page.waitForFunction(() => document.pointerLockElement === document.getElementById('screen'));
  await page.waitForTimeout(200);
  let now = await state(page);
  assert.equal(now.resetListRequested, 0, 'the click that captured pressed nothing');
  assert.equal(now.tones.length, before.tones.length);

  // Mickeys per 8 pixels as the program set them: 16 across, 12 down.
  assert.deepEqual(now.ratio, [16, 12]);
  await page.mouse.move(box.x + 140, box.y + 130, { steps: 4 });
  now = await waitForState(page, (s) => s.mouse[0] !== before.mouse[0], 'the mouse moved');
  await page.waitForTimeout(100);
  now = await state(page);
  assert.deepEqual(now.mouse, [before.mouse[0] + (40 * 8) / 16, before.mouse[1] + (30 * 8) / 12]);

  // Now a click is the game's: the mouse is over the list-reset button.
  await page.mouse.down();
  await page.mouse.up();
  await waitForState(page, (s) => s.resetListRequested === 1, 'the list-reset button pressed');
  await context.close();
});

test('?seed=N deals the same board on every load, and ?speed=F draws faster', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  const boards = [];
  const titleAt = [];
  for (const speed of [1, 8]) {
    await page.goto(`${served.address}?seed=4242&speed=${speed}`);
    await waitForTitle(page);
    titleAt.push((await state(page)).t);
    await clickScreen(page, 320, 105);
    boards.push((await waitForState(page, (s) => s.board.flat().every((d) => d >= 1), 'a board dealt')).board);
  }
  assert.deepEqual(boards[1], boards[0]);
  assert.ok(titleAt[1] < titleAt[0], `the title took ${titleAt[0]} ms of machine time at speed 1, ${titleAt[1]} at speed 8`);
  await context.close();
});

// The program saves by writing a new file and renaming it over the old list;
// the page then copies the directory to IndexedDB in one transaction. A page
// closed at any moment of that copy must find one list or the other, whole.
test('a reload in the middle of keeping a save finds the old list or the new one, whole', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await openPage(context, served.address);
  await waitForTitle(page);
  const lists = ['OLD', 'NEW'].map((word) => Array.from({ length: 10 }, (_, i) => word + (i + 1)));
  const keep = (names, step, reloadAfterMs) =>
    page.evaluate(([bytes, reloadAfterMs]) => {
      const FS = Module.FS;
      FS.writeFile('/zifron/zifron1.new', new Uint8Array(bytes));
      FS.rename('/zifron/zifron1.new', '/zifron/zifron1.dat');
      zifron.storage().persist();
      if (reloadAfterMs >= 0) setTimeout(() => location.reload(), reloadAfterMs);
    }, [listFile(names, step), reloadAfterMs]);
  await keep(lists[0], 3, -1);
  await page.waitForFunction(() => !zifron.storage().inFlight);
  const seen = new Set();
  let current = 0; // the list kept for sure
  for (const [round, delay] of [0, 0, 1, 2, 3, 5, 8, 13].entries()) {
    const next = 1 - current;
    const reloaded = page.waitForEvent('load');
    await keep(lists[next], 3 + next, delay);
    await reloaded;
    await waitForTitle(page);
    const loaded = (await state(page)).highscores.map(([name]) => name);
    const which = lists.findIndex((names) => names.every((name, i) => loaded[i] === name));
    assert.ok(which >= 0, `round ${round}: a list that is neither: ${JSON.stringify(loaded)}`);
    seen.add(which === current ? 'old' : 'new');
    current = which;
  }
  console.log('reloads found: ' + [...seen].join(' and ') + ' lists');
  await context.close();
});

// --- on any device: phones by touch, large and resized windows, offline,
// a sub-path, a hidden page

const tapScreen = (page, x, y) => press(page, true, x, y);

async function screenInView(page) {
  return page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    const root = document.documentElement;
    return {
      inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5,
      scrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth,
      width: box.width,
    };
  });
}

async function keysShown(page) {
  return page.evaluate(() => zifron.keys());
}

async function waitForStrip(page, what) {
  await page.waitForFunction(() => zifron.keys().wanted && zifron.keys().shown, null, { timeout: 15000 })
    .catch(async () => assert.fail(`no key strip for ${what}: ${JSON.stringify(await keysShown(page))}`));
}

async function stripKey(page, key) {
  const button = key === 'Keyboard' ? '#keyboard' : `#strip button[data-char="${key}"], #strip button[data-key="${key}"]`;
  await page.locator(button).tap();
}

// A player reads the question and thinks for seconds before tapping an answer:
// the strip stays all that time.
async function thinkThenTap(page, key, ms, what) {
  await waitForStrip(page, what);
  const start = Date.now();
  while (Date.now() - start < ms) {
    await page.waitForTimeout(250);
    const keys = await keysShown(page);
    assert.ok(keys.wanted && keys.shown, `the strip stays for ${what}, ${Date.now() - start} ms on: ${JSON.stringify(keys)}`);
  }
  await stripKey(page, key);
}

// A new board (from the title: start), then the tap that starts the clock.
async function startByTaps(page, previousBoard = null) {
  if (!previousBoard) await tapScreen(page, 320, 105);
  await startGame(page, { touch: true, previousBoard, cells: TILES });
}

// After a pause ended with no the screen is wiped to one colour, and the
// once-again question is asked once its last line is drawn: the first letter
// of that line lies where the pause question has none.
async function waitForOnceAgainDrawn(page) {
  await page.waitForFunction(() => {
    const data = document.getElementById('screen').getContext('2d').getImageData(171, 411, 18, 18).data;
    for (let i = 4; i < data.length; i += 4) {
      if (data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2]) return true;
    }
    return false;
  }, null, { polling: 50, timeout: 15000 });
}

async function pauseAndAnswer(page, key, thinkMs) {
  await tapScreen(page, 590, 454); // the exit button
  await thinkThenTap(page, key, thinkMs, 'the pause prompt');
  // (After no, the once-again question follows at once and reads the keyboard on.)
  if (key !== 'j') return;
  await page.waitForFunction(() => !zifron.keys().wanted, null, { timeout: 15000 });
  await waitForPlayResumed(page, (await state(page)).board);
}

for (const [orientation, viewport] of [['portrait', { width: 390, height: 844 }], ['landscape', { width: 844, height: 390 }]]) {
  test(`a phone in ${orientation}: the screen fits, and a whole game is played by taps and the key strip`, async () => {
    const context = await served.browser.newContext({ viewport, hasTouch: true, isMobile: true });
    let page = await openPage(context, served.address);
    await waitForTitle(page, [320, 240]);
    const view = await screenInView(page);
    assert.ok(view.inside && !view.scrolls, `the screen lies in the viewport: ${JSON.stringify(view)}`);
    assert.ok(view.width >= Math.min(viewport.width, (viewport.height * 4) / 3) * 0.9, `and fills it: ${view.width}`);
    assert.equal(await page.locator('#hint').isVisible(), orientation === 'portrait', 'turning is suggested in portrait');
    await page.screenshot({ path: path.join(shots, `phone-${orientation}-title.png`) });

    await startByTaps(page);
    assert.equal((await keysShown(page)).shown, false, 'no key strip while the program does not read the keyboard');
    await pauseAndAnswer(page, 'j', 4500);
    const solves = await solve(page, { touch: true });

    // The name, typed on the device's keyboard (the hidden field), confirmed on the strip.
    const name = orientation === 'portrait' ? 'TALL' : 'WIDE';
    await waitForStrip(page, 'the name entry');
    await page.screenshot({ path: path.join(shots, `phone-${orientation}-name.png`) });
    await thinkThenTap(page, 'Keyboard', 2500, 'the name entry');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'typing', 'the device keyboard is up');
    await page.keyboard.insertText(name.toLowerCase());
    await thinkThenTap(page, 'Enter', 2000, 'the name typed');
    await waitForState(page, (s) => s.highscores.some(([n]) => n === name), `${name} in the list`, 20000);
    await page.waitForFunction(() => zifron.storage().saves > 0 && !zifron.storage().inFlight, null, { timeout: 10000 });

    // Once again: yes, a pause ended with no, and no more.
    await waitForStrip(page, 'the once-again question');
    const board = (await state(page)).board;
    // The list stays until a key or a button; a tap leaves no key that would answer the next question.
    await waitForState(page, (s) => s.gameOver === 1, 'the list shown');
    await page.waitForTimeout(2500);
    assert.ok((await keysShown(page)).shown, 'the strip is offered while the list waits');
    await tapScreen(page, 320, 240);
    await waitForState(page, (s) => s.gameOver === 0, 'the once-again question');
    await thinkThenTap(page, 'j', 3500, 'the once-again question');
    await startByTaps(page, board);
    await pauseAndAnswer(page, 'n', 2000);
    await waitForOnceAgainDrawn(page);
    await thinkThenTap(page, 'n', 5000, 'the once-again question after ending a game');
    await page.waitForFunction(() => !zifron.running(), null, { timeout: 20000 });
    assert.ok(await page.locator('#ended').isVisible(), 'the page offers to start again');
    assert.equal((await screenInView(page)).scrolls, false);

    const reloaded = page.waitForEvent('load');
    await page.locator('#ended').tap();
    await reloaded;
    await waitForTitle(page, [320, 240]);
    const now = await state(page);
    assert.ok(now.highscores.some(([n]) => n === name), 'the list holds the name after a reload: ' + JSON.stringify(now.highscores));
    assert.deepEqual(page.errors, []);
    figure(`a whole game by taps (${orientation})`, solves, 'solves');
    await context.close();
  });
}

// The layout shifts the page makes on its own, not right after input (those
// that Lighthouse adds up).
async function watchLayoutShifts(context) {
  await context.addInitScript(() => {
    window.layoutShifts = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!entry.hadRecentInput) window.layoutShifts.push({ value: entry.value, at: Math.round(entry.startTime),
          moved: entry.sources.map((source) => source.node && (source.node.id || source.node.nodeName)) });
      }
    }).observe({ type: 'layout-shift', buffered: true });
  });
}

function overlaps(a, b) {
  return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5;
}

async function boxesOf(page, selector) {
  return page.evaluate((selector) => Array.from(document.querySelectorAll(selector))
    .filter((element) => element.getClientRects().length)
    .map((element) => {
      const r = element.getBoundingClientRect();
      return { what: element.id || element.getAttribute('aria-label') || element.textContent.trim(), x: r.x, y: r.y,
        width: r.width, height: r.height };
    }), selector);
}

// The screen as large as the device allows and still while keys, the hint,
// the controls and the last screen come and go; every control big enough for
// a finger; the key strip reachable with the device keyboard up (844 x 200).
const PHONES = [
  { width: 390, height: 844, screen: [390, 292.5] },
  { width: 844, height: 390, screen: [520, 390] },
  { width: 844, height: 200, screen: [266.7, 200] },
];
for (const phone of PHONES) {
  test(`a phone at ${phone.width} x ${phone.height}: the largest screen, steady, the strip and controls in reach`, async () => {
    const viewport = { width: phone.width, height: phone.height };
    const context = await served.browser.newContext({ viewport, hasTouch: true, isMobile: true });
    await watchLayoutShifts(context);
    const page = await openPage(context, served.address);
    await waitForTitle(page, [320, 240]);
    const screen = await page.locator('#screen').boundingBox();
    assert.ok(Math.abs(screen.width - phone.screen[0]) < 1 && Math.abs(screen.height - phone.screen[1]) < 1,
      `the largest 4:3 that fits: ${JSON.stringify(screen)}`);
    assert.ok(await page.locator('#screen').evaluate((canvas) => canvas.classList.contains('smooth')), 'smooth below scale 2');

    await startByTaps(page);
    await tapScreen(page, 590, 454);
    await waitForStrip(page, 'the pause prompt');
    assert.deepEqual(await page.locator('#screen').boundingBox(), screen, 'the strip does not move the screen');
    const menu = await page.locator('#menu').boundingBox();
    for (const key of await boxesOf(page, '#strip button')) {
      const inView = key.x >= 0 && key.y >= 0 && key.x + key.width <= phone.width && key.y + key.height <= phone.height;
      assert.ok(inView && !overlaps(key, menu) && !overlaps(key, screen),
        `the key ${key.what} lies in view, clear of the screen and the menu: ${JSON.stringify({ key, menu, screen })}`);
    }
    await page.screenshot({ path: path.join(shots, `phone-${phone.width}x${phone.height}-strip.png`) });

    // The controls, opened: a finger's size, and nothing for a mouse.
    await page.locator('#menu').tap();
    for (const which of ['#history-box', '#board-box', '#console-box']) await page.locator(`${which} summary`).tap();
    const controls = await boxesOf(page,
      '#menu, #bar select, #bar button, #bar input, #bar a, #panel summary, #board-box input, #board-box button');
    for (const control of controls) {
      assert.ok(control.width >= 44 && control.height >= 44, `${control.what} is at least 44 x 44: ${JSON.stringify(control)}`);
    }
    assert.equal(await page.locator('#mouse-mode').isVisible(), false, 'no mouse choice on a touch screen');
    assert.equal(await page.locator('#mouse-note').isVisible(), false);
    assert.deepEqual(await page.locator('#screen').boundingBox(), screen, 'the open controls do not move the screen');
    await page.locator('#menu').tap();

    // No: the once-again question, no again, and the page says the game is over.
    await thinkThenTap(page, 'n', 500, 'the pause prompt');
    await waitForOnceAgainDrawn(page);
    await thinkThenTap(page, 'n', 500, 'the once-again question');
    await page.waitForFunction(() => !zifron.running(), null, { timeout: 20000 });
    assert.equal(await page.locator('#ended-text').textContent(), 'Thanks for playing! The game is over.');
    await page.locator('#menu').tap();
    const [offer] = await boxesOf(page, '#ended-box');
    const panel = await page.locator('#panel').boundingBox();
    assert.ok(!overlaps(offer, panel), `the last screen's offer and the controls lie apart: ${JSON.stringify({ offer, panel })}`);
    await page.screenshot({ path: path.join(shots, `phone-${phone.width}x${phone.height}-ended.png`) });
    assert.deepEqual(await page.locator('#screen').boundingBox(), screen, 'the end does not move the screen');
    assert.deepEqual(await page.evaluate(() => window.layoutShifts), [], 'no layout shift from the first paint on');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
}

// Main-thread time of the page over `ms`, and machine time per real time.
async function busy(page, cdp, ms) {
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const c0 = await clocks(page);
  const m0 = await metric();
  const s0 = await page.evaluate(() => performance.now());
  await page.waitForTimeout(ms);
  const s1 = await page.evaluate(() => performance.now());
  const m1 = await metric();
  const c1 = await clocks(page);
  return {
    percent: ((100 * (m1.TaskDuration - m0.TaskDuration)) / ((s1 - s0) / 1000)).toFixed(1),
    pace: ((c1.t - c0.t) / (c1.now - c0.now)).toFixed(3),
  };
}

// A replay watched takes only Space and Esc; a touch player gets them on the strip.
test('a phone watching a replay pauses, goes on and stops it with the strip', async () => {
  const directory = mkdtempSync(path.join(os.tmpdir(), 'zifron-page-watch-'));
  let replay;
  try {
    for (const name of readdirSync(nativePictures)) {
      if (name.endsWith('.ico')) copyFileSync(path.join(nativePictures, name), path.join(directory, name));
    }
    writeFileSync(path.join(directory, 'script.txt'), 'wait 3000\nclick 320 105\nwait 8000\n');
    const file = path.join(directory, 'run.zifron-replay');
    const run = spawnSync(nativeBinary, ['--headless', '--seed', '7', '--script', 'script.txt', '--record', file],
      { cwd: directory, encoding: 'utf8' });
    assert.equal(run.status, 255, 'the run was recorded: ' + run.stderr);
    replay = readFileSync(file, 'utf8');
  } finally {
    rmSync(directory, { recursive: true, force: true });
  }
  const context = await served.browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  await context.addInitScript((text) => sessionStorage.setItem('zifron.watch', text), replay);
  const page = await openPage(context, served.address + '?watch=1');
  await page.waitForFunction(() => zifron.watching && zifron.running(), null, { timeout: 15000 });
  const strip = page.locator('#strip');
  await strip.waitFor({ state: 'visible' });
  assert.deepEqual(await strip.locator('button:visible').allTextContents(), ['Pause', 'Stop']);
  await waitForState(page, (s) => s.t > 4000, 'the replay past the title', 20000);
  await strip.getByText('Pause').tap();
  await page.waitForFunction(() => /paused/.test(document.getElementById('status').textContent));
  const heldAt = (await state(page)).t;
  await page.waitForTimeout(400);
  assert.equal((await state(page)).t, heldAt, 'the machine stands still while paused');
  await page.screenshot({ path: path.join(shots, 'phone-watching-paused.png') });
  await strip.getByText('Pause').tap();
  await waitForState(page, (s) => s.t > heldAt, 'the replay going on');
  await strip.getByText('Stop').tap();
  await page.waitForFunction(() => /replay has ended/.test(document.getElementById('status').textContent), null,
    { timeout: 15000 });
  const stoppedAt = (await page.evaluate(() => zifron.endState())).t;
  assert.ok(stoppedAt < 10000, 'stopped before the replay\'s own end: ' + stoppedAt);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a large window draws the screen above scale 1 and fits again when made smaller; the play loop costs little', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1280, height: 900 } });
  await watchLayoutShifts(context);
  const page = await openPage(context, served.address);
  await waitForTitle(page);
  let box = await page.locator('#screen').boundingBox();
  assert.ok(box.width > WIDTH && Math.abs(box.width / box.height - 4 / 3) < 0.01, JSON.stringify(box));
  assert.equal((await keysShown(page)).shown, false, 'no key strip with a mouse');
  await page.screenshot({ path: path.join(shots, 'desktop-1280x900.png') });
  // History, Board and the console lines open over the screen, which keeps its size.
  for (const which of ['#history-box', '#board-box', '#console-box']) {
    await page.locator(`${which} summary`).click();
    assert.ok(await page.locator(`${which}`).evaluate((box) => box.open));
    assert.deepEqual(await page.locator('#screen').boundingBox(), box, `${which} open leaves the screen as it was`);
  }
  await page.screenshot({ path: path.join(shots, 'desktop-1280x900-console.png') });
  await page.locator('#console-box summary').click();
  assert.deepEqual(await page.evaluate(() => window.layoutShifts), [], 'no layout shift');

  // The play loop with the pointer still.
  await clickScreen(page, 320, 105);
  await startGame(page, { cells: TILES });
  await page.waitForTimeout(1500); // still for a while
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const loop = await busy(page, cdp, 5000);
  figure('play loop, pointer still: page main thread busy', loop.percent, '% of one core');
  figure('play loop, pointer still: machine time per real time', loop.pace, '');
  await page.screenshot({ path: path.join(shots, 'desktop-1280x900-play.png') });

  await page.setViewportSize({ width: 700, height: 600 });
  await page.waitForTimeout(200);
  const view = await screenInView(page);
  assert.ok(view.inside && !view.scrolls, `700 x 600: the screen lies in the viewport: ${JSON.stringify(view)}`);
  box = await page.locator('#screen').boundingBox();
  assert.ok(box.width <= 700 && box.height <= 600);

  // The version in the controls' corner, and the sound choice kept across visits.
  const version = readFileSync(path.join(top, 'CMakeLists.txt'), 'utf8').match(/^project\(zifron VERSION (\S+)/m)[1];
  assert.equal(await page.locator('#version').textContent(), 'v' + version);
  const sound = page.locator('#sound');
  if (!(await sound.isVisible())) await page.locator('#menu').click();
  await sound.uncheck();
  await page.reload();
  await page.waitForFunction(() => zifron.running());
  assert.equal(await page.locator('#sound').isChecked(), false, 'no sound, as chosen before');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('hidden, the machine stops; shown again it goes on where it was', async () => {
  const context = await served.browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await openPage(context, served.address);
  await waitForTitle(page);
  // Headless pages are never hidden, so the page is told it is.
  const setHidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.waitForTimeout(100);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const hidden = await busy(page, cdp, 2000);
  figure('hidden: page main thread busy', hidden.percent, '% of one core');
  assert.equal(Number(hidden.pace), 0, 'no machine time passed while hidden');
  await setHidden(false);
  const shown = await busy(page, cdp, 2000);
  assert.ok(Math.abs(Number(shown.pace) - 1) < 0.05, `shown again, the machine keeps pace: ${shown.pace}`);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('served from a sub-path the page plays, and after one visit it plays offline', async () => {
  const { createServer } = await import('node:http');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png',
    '.json': 'application/json', '.webmanifest': 'application/manifest+json' };
  const prefix = '/games/zifron/';
  const sub = createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let name = url.pathname.startsWith(prefix) ? url.pathname.slice(prefix.length) : null;
    if (name === '') name = 'index.html';
    let body = null;
    if (name !== null && !name.includes('/') && !name.startsWith('.')) {
      try {
        body = readFileSync(path.join(site, name));
      } catch {
        body = null;
      }
    }
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
    response.end(body);
  });
  await new Promise((resolve) => sub.listen(0, '127.0.0.1', resolve));
  try {
    const context = await served.browser.newContext({ viewport: { width: 1000, height: 800 } });
    const page = await openPage(context, `http://127.0.0.1:${sub.address().port}${prefix}`);
    await waitForTitle(page);
    await clickScreen(page, 320, 105);
    await waitForState(page, (s) => s.board.flat().every((d) => d >= 1), 'a board dealt');
    // Installable: the manifest's icons are there, at the sizes it gives.
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      const data = await (await fetch(link.href)).json();
      const icons = [];
      for (const icon of data.icons) {
        const bitmap = await createImageBitmap(await (await fetch(new URL(icon.src, link.href))).blob());
        icons.push([icon.sizes, `${bitmap.width}x${bitmap.height}`, icon.purpose]);
      }
      return { ...data, icons };
    });
    assert.equal(manifest.name, 'ZIFRON I');
    assert.equal(manifest.short_name, 'ZIFRON');
    assert.equal(manifest.display, 'standalone');
    for (const [sizes, actual] of manifest.icons) assert.equal(actual, sizes);
    for (const size of ['192x192', '512x512']) assert.ok(manifest.icons.some(([s]) => s === size), size);
    assert.ok(manifest.icons.some(([, , purpose]) => purpose === 'maskable'));

    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
    const kept = await page.evaluate(async () => {
      const names = await caches.keys();
      return Promise.all(names.map(async (name) => (await (await caches.open(name)).keys()).map((r) => new URL(r.url).pathname)));
    });
    assert.equal(kept.length, 1, 'one cache');
    assert.ok(kept[0].includes('/games/zifron/zifron.wasm'), JSON.stringify(kept));

    await context.setOffline(true);
    await page.reload();
    await waitForTitle(page);
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    sub.close();
  }
});
