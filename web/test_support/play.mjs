// Playing on the page as a player does (Playwright pages): a point of the
// game's screen pressed by the mouse or a finger, a move found on the board
// and played, and a game started until its clock runs.
import assert from 'node:assert/strict';
import { showsPicture, state, waitForState } from './pages.mjs';

// Where screen pixel (x, y) lies on the page, through the canvas' scale.
export function screenPoint(box, x, y) {
  return [box.x + ((x + 0.5) * box.width) / 640, box.y + ((y + 0.5) * box.height) / 480];
}

// Screen pixel (x, y), pressed by a finger or the mouse.
export async function press(page, touch, x, y) {
  const at = screenPoint(await page.locator('#screen').boundingBox(), x, y);
  if (touch) await page.touchscreen.tap(...at);
  else await page.mouse.click(...at);
}

// The middle of board cell (c, r), which is drawn at ((c - 1) * 53 + 10, (r - 1) * 70 + 10).
export function cellPoint(column, row) {
  return [(column - 1) * 53 + 10 + 22, (row - 1) * 70 + 10 + 30];
}

// Three cells in a line, the middle one second: first times second plus or
// minus third is a target.
export function findMove(now) {
  const digit = (c, r) => now.board[c - 1][r - 1];
  const inside = ([c, r]) => c >= 1 && c <= 7 && r >= 1 && r <= 6;
  for (let c = 1; c <= 7; c++) {
    for (let r = 1; r <= 6; r++) {
      for (const [dc, dr] of [[1, 0], [0, 1], [1, 1], [1, -1]]) {
        const a = [c - dc, r - dr];
        const b = [c + dc, r + dr];
        if (!inside(a) || !inside(b)) continue;
        for (const [first, third] of [[a, b], [b, a]]) {
          const product = digit(...first) * digit(c, r);
          if (now.targets.includes(product + digit(...third)) || now.targets.includes(product - digit(...third))) {
            return [first, [c, r], third];
          }
        }
      }
    }
  }
  return null;
}

// Each target a move hits takes a free number in its place; a hit that finds
// none left ends the game. (A move may hit two targets: its sum and its
// difference.)
export function endsTheGame(now, [first, middle, third]) {
  const digit = ([c, r]) => now.board[c - 1][r - 1];
  const product = digit(first) * digit(middle);
  const hits = now.targets.filter((t) => t === product + digit(third) || t === product - digit(third)).length;
  return now.solved.filter((flag) => flag === 0).length < hits;
}

// Solves `count` tasks, or every one to the end of the game (count null), by
// the mouse or a finger; gives how many.
export async function solve(page, { touch = false, count = null } = {}) {
  let solves = 0;
  for (let last = false; !last && (count === null || solves < count); solves++) {
    const now = await state(page);
    const move = findMove(now);
    assert.ok(move, `the board forms a target: ${JSON.stringify({ board: now.board, targets: now.targets })}`);
    last = endsTheGame(now, move);
    for (let i = 0; i < 3; i++) {
      await press(page, touch, ...cellPoint(...move[i]));
      if (i < 2) await waitForState(page, (s) => s.selection.length === i + 1, `pick ${i + 1} of solve ${solves + 1}`);
    }
    // Judged: counted and the picks cleared (the end of the game keeps them).
    await waitForState(page, (s) => s.solvedCount > now.solvedCount &&
      (last || (s.selection.length === 0 && s.picked.flat().every((p) => p === 0))), `solve ${solves + 1} judged`);
  }
  return solves;
}

// The title's start button drawn; `tries` of 20 ms.
export async function waitForStartButton(page, tries = 1000) {
  for (let tried = 0; !(await showsPicture(page, 'startd', 290, 85)); tried++) {
    assert.ok(tried < tries, 'the title\'s start button is drawn');
    await page.waitForTimeout(20);
  }
}

// The play screen: each of `cells` shows its digit's tile (the last cell is drawn last).
export async function waitForBoardDrawn(page, board, cells = [[7, 6]]) {
  for (let tries = 0; ; tries++) {
    const tiles = [];
    for (const [c, r] of cells) {
      tiles.push(await showsPicture(page, `no${board[c - 1][r - 1]}d`, (c - 1) * 53 + 10, (r - 1) * 70 + 10));
    }
    if (tiles.every(Boolean)) return;
    assert.ok(tries < 300, 'the play screen shows the board: ' + JSON.stringify(tiles));
    await page.waitForTimeout(20);
  }
}

// A press while the program still draws the play screen reads no button: the
// first one waits for the start prompt (the pointer put at 1, 1 before it).
export async function waitForStartPrompt(page, board, cells) {
  await waitForBoardDrawn(page, board, cells);
  await waitForState(page, (s) => s.pointer[0] === 1 && s.pointer[1] === 1, 'the start prompt');
}

// A board dealt (another than `previousBoard`) and drawn, then the press that
// starts the clock; gives the state with the clock started.
export async function startGame(page, { touch = false, previousBoard = null, cells } = {}) {
  const dealt = await waitForState(page,
    (s) => s.board && s.board.flat().every((d) => d >= 1 && d <= 9) &&
      JSON.stringify(s.board) !== JSON.stringify(previousBoard),
    'a board dealt');
  await waitForStartPrompt(page, dealt.board, cells);
  await press(page, touch, 320, 240);
  return waitForState(page, (s) => s.startTicks > 0, 'the clock started');
}
