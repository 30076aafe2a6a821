// The page around the game: the canvas and its scale, the pointer and the
// keyboard, the speaker through Web Audio, the console lines, and what the
// machine's host (library_zifron.js) calls back. Loaded before zifron.js,
// which picks up the Module object made here.
'use strict';

(function () {
  const WIDTH = 640;
  const HEIGHT = 480;

  const canvas = document.getElementById('screen');
  // Desynchronized: the canvas goes to the screen without waiting for the page's own frames.
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const consoleLines = document.getElementById('console');
  const status = document.getElementById('status');
  const mouseChoice = document.getElementById('mouse-mode');
  const soundChoice = document.getElementById('sound');
  const stage = document.getElementById('stage');
  const play = document.getElementById('play');
  const strip = document.getElementById('strip');
  const typing = document.getElementById('typing');
  const notice = document.getElementById('notice');
  const ended = document.getElementById('ended');
  const panel = document.getElementById('panel');
  const mouseNote = document.getElementById('mouse-note');

  const params = new URLSearchParams(location.search);
  let running = false;
  // ?watch=1: the page shows the replay the last page put into sessionStorage.
  const WATCH_KEY = 'zifron.watch';
  const WATCH_FILE = '/watched.zifron-replay';
  let watched = null;
  if (params.get('watch') === '1') {
    try {
      watched = sessionStorage.getItem(WATCH_KEY);
    } catch {
      // storage refused: nothing to watch
    }
  }
  const watching = watched !== null;

  // --- figures, for the browser test and anyone curious (zifron.stats)
  const stats = {
    runtimeReadyAt: null, // page milliseconds (performance.now)
    firstFrameAt: null,
    lastFrameAt: null,
    frames: 0,
    renderMs: 0, // making the RGBA frame from the planes, in the wasm
    putMs: 0, // handing it to the canvas
    worstFrameMs: 0,
  };

  // --- the screen
  let image = null;

  // The picture is 640 x 480, or 720 x 400 in a text mode; either way the
  // canvas is shown 4:3, as a monitor stretches it.
  function present(heap, pixels, width, height, renderMs, firstRow, rowCount) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      image = null;
    }
    if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== pixels) {
      image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, width * height * 4), width, height);
    }
    const start = performance.now();
    context.putImageData(image, 0, 0, 0, firstRow, width, rowCount);
    const end = performance.now();
    stats.frames++;
    stats.renderMs += renderMs;
    stats.putMs += end - start;
    stats.worstFrameMs = Math.max(stats.worstFrameMs, renderMs + end - start);
    if (stats.firstFrameAt === null) stats.firstFrameAt = end;
    stats.lastFrameAt = end;
  }

  // The screen keeps 4:3 and takes the play area (the strip and the hint lie
  // over the room left beside or below it). The page's CSS already gives it
  // the largest size that fits; a whole number of device pixels per screen
  // pixel is taken instead where that leaves at most a tenth unused, except
  // on a touch screen, whose room is too scarce for that. Sharp from scale 2
  // on, smooth below it. ?scale=N asks for N.
  const coarse = window.matchMedia('(pointer: coarse)');
  const fine = window.matchMedia('(pointer: fine)');
  const figuresOfFit = { scale: 1, whole: true };
  // (A browser without container units gets every size from here.)
  const cssFits = window.CSS && CSS.supports('width', 'min(100cqw, 100cqh)');
  // The room the key strip needs beside the screen (each side, the last
  // screen's offer takes the other) or below it (and as much above): as the CSS has it.
  const BESIDE = 122;
  const BELOW = 56;
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const w = play.clientWidth;
    const h = play.clientHeight;
    if (w <= 0 || h <= 0) return;
    const fits = Math.max(Math.min(w - 2 * BESIDE, (h * 4) / 3), Math.min(w, ((h - 2 * BELOW) * 4) / 3), 40);
    const largest = (fits * ratio) / WIDTH;
    const whole = Math.floor(largest);
    let scale = !coarse.matches && whole >= 1 && whole >= largest * 0.9 ? whole : largest;
    const asked = Number.parseInt(params.get('scale'), 10);
    if (asked >= 1 && !document.fullscreenElement) scale = asked;
    const byCss = scale === largest && cssFits;
    canvas.style.width = byCss ? '' : (WIDTH * scale) / ratio + 'px';
    canvas.style.height = byCss ? '' : (HEIGHT * scale) / ratio + 'px';
    canvas.classList.toggle('smooth', scale < 2);
    figuresOfFit.scale = scale;
    figuresOfFit.whole = Number.isInteger(scale);
    layout();
  }

  // What comes and goes goes into the room the screen leaves: the strip and
  // the last screen's offer beside it (strip right, offer left) or below it;
  // History, Board and the console lines, opened, where a sheet fits clear
  // of all of those, or else over the screen, and then only while the game
  // does not wait for an answer.
  const endedBox = document.getElementById('ended-box');
  const hint = document.getElementById('hint');
  const SHEET_WIDTH = 280;
  const SHEET_HEIGHT = 150;
  const GAP = 6;
  function room() {
    const p = play.getBoundingClientRect();
    const s = canvas.getBoundingClientRect();
    const right = p.right - s.right;
    const below = p.bottom - s.bottom;
    return { p, s, beside: right >= BESIDE && right >= below, left: s.left - p.left, right, above: s.top - p.top, below };
  }
  function place(element, box) {
    Object.assign(element.style, { left: box.left + 'px', top: box.top + 'px', width: box.width + 'px',
      height: box.height + 'px', right: 'auto', bottom: 'auto' });
  }
  function layout() {
    if (!endedBox) return;
    const r = room();
    const { p, s } = r;
    const corner = menu.offsetParent ? 52 : 0; // clear of the corner button
    if (r.beside) {
      place(strip, { left: s.right - p.left, top: corner, width: r.right, height: p.height - corner });
      place(endedBox, { left: 0, top: 0, width: r.left, height: p.height });
    } else {
      const below = { left: 0, top: s.bottom - p.top, width: p.width, height: r.below };
      place(strip, below);
      place(endedBox, below);
    }
    endedBox.classList.toggle('across', !r.beside);
    placeSheets(r);
  }
  // Where a sheet fits without covering anything, in page coordinates; null where it does not.
  function sheetRoom(r = room()) {
    if (menu.offsetParent) return null; // the controls fold into the corner button: opened there
    const { p, s } = r;
    const stripShown = !strip.hidden;
    const endedShown = !ended.hidden;
    const candidates = [];
    if (r.beside) {
      if (!endedShown) candidates.push({ left: p.left, top: p.top, width: r.left, height: p.height });
      if (!stripShown) candidates.push({ left: s.right, top: p.top, width: r.right, height: p.height });
    } else {
      const hintBottom = hint.offsetParent ? hint.getBoundingClientRect().bottom : p.top;
      candidates.push({ left: p.left, top: hintBottom, width: p.width, height: s.top - hintBottom });
      if (!stripShown && !endedShown) candidates.push({ left: p.left, top: s.bottom, width: p.width, height: r.below });
    }
    for (const c of candidates) {
      const inner = { left: c.left + GAP, top: c.top + GAP, width: c.width - 2 * GAP, height: c.height - 2 * GAP };
      if (inner.width >= SHEET_WIDTH && inner.height >= SHEET_HEIGHT) return inner;
    }
    return null;
  }
  const sheetBoxes = ['history-box', 'board-box', 'console-box'].map((id) => document.getElementById(id)).filter(Boolean);
  function sheetOf(box) {
    return Array.from(box.children).find((child) => child.tagName !== 'SUMMARY');
  }
  function placeSheets(r = room()) {
    const where = sheetRoom(r);
    for (const box of sheetBoxes) {
      const sheet = sheetOf(box);
      if (!sheet) continue;
      if (box.open && where) {
        Object.assign(sheet.style, { position: 'fixed', left: where.left + 'px', top: where.top + 'px',
          width: where.width + 'px', maxWidth: 'none', maxHeight: where.height + 'px', bottom: 'auto', right: 'auto',
          margin: '0' });
        box.dataset.placed = 'room';
      } else {
        sheet.removeAttribute('style');
        box.dataset.placed = box.open && !menu.offsetParent ? 'over' : '';
      }
    }
  }
  // Before the game asks something, what lies over its screen goes; a focus
  // that was in it comes back to the screen, so that the answer's key goes there.
  function clearScreen() {
    const focused = document.activeElement;
    let cleared = false;
    for (const box of sheetBoxes) {
      if (box.open && box.dataset.placed === 'over') {
        cleared = cleared || box.contains(focused);
        box.open = false;
      }
    }
    if (panel.classList.contains('open')) {
      cleared = cleared || panel.contains(focused);
      panel.classList.remove('open');
      menu.setAttribute('aria-expanded', 'false');
    }
    if (cleared) canvas.focus({ preventScroll: true });
  }
  const menu = document.getElementById('menu');
  new ResizeObserver(fit).observe(play);
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  document.addEventListener('fullscreenchange', fit);
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (play.requestFullscreen) play.requestFullscreen().then(() => canvas.focus(), () => {});
  });
  fit();

  // On a small screen the controls and the console lines open over the screen.
  menu.addEventListener('click', () => {
    const open = !panel.classList.contains('open');
    panel.classList.toggle('open', open);
    menu.setAttribute('aria-expanded', String(open));
  });

  // --- the console lines
  // What the program writes while the graphics screen shows (a save that
  // failed) is shown over the screen for a few seconds as well.
  const NOTICE_MS = 6000;
  let noticeTimer = null;
  let noticeText = ''; // written over the screen since the notice opened; a line may come in parts
  function appendConsole(text, overScreen = false) {
    consoleLines.textContent += text;
    consoleLines.scrollTop = consoleLines.scrollHeight;
    if (!overScreen) return;
    noticeText = (notice.hidden ? '' : noticeText) + text;
    const lines = noticeText.split('\n').filter((line) => line.trim());
    if (!lines.length) return;
    notice.textContent = lines.slice(-4).join('\n');
    notice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => {
      notice.hidden = true;
    }, NOTICE_MS);
  }

  // --- the mouse: either the page's pointer is the mouse (seamless), or the
  // pointer is captured and its motion counts as mickeys.
  let mouseMode = params.get('mouse') === 'capture' ? 'capture' : 'seamless';
  let buttonsDown = 0;
  mouseChoice.value = mouseMode;

  // Input cuts the host's sleep short, so that it is delivered at once.
  function wake() {
    if (Module.zifronWake) Module.zifronWake();
  }

  function call(name, ...args) {
    if (!running) return 0;
    const result = Module['_' + name](...args);
    wake();
    return result;
  }

  function screenPoint(event) {
    const box = canvas.getBoundingClientRect();
    return [
      Math.floor(((event.clientX - box.left) * WIDTH) / box.width),
      Math.floor(((event.clientY - box.top) * HEIGHT) / box.height),
    ];
  }

  // Buttons as the driver counts them: 1 left, 2 right, 4 middle, which is
  // what MouseEvent.buttons says too.
  function followButtons(buttons) {
    for (const mask of [1, 2, 4]) {
      const down = (buttons & mask) !== 0;
      if (down !== ((buttonsDown & mask) !== 0)) call('zifron_button', mask, down ? 1 : 0);
    }
    buttonsDown = buttons & 7;
  }

  function captured() {
    return document.pointerLockElement === canvas;
  }

  // A finger always puts the game's pointer where it is: a tap is a click
  // there, a drag moves it, a held finger holds the button.
  function onPointer(event) {
    const touch = event.pointerType === 'touch' || event.pointerType === 'pen';
    if (event.type === 'pointerdown') {
      unlockAudio();
      clearScreen();
      canvas.focus({ preventScroll: true });
      noteInput(touch ? 'touch' : 'mouse');
    }
    if (mouseMode !== 'seamless' && !touch) return;
    const [x, y] = screenPoint(event);
    call('zifron_pointer_to', x, y);
    followButtons(event.buttons);
    if (event.type === 'pointerdown') canvas.setPointerCapture(event.pointerId);
    event.preventDefault();
  }
  canvas.addEventListener('pointermove', onPointer);
  canvas.addEventListener('pointerdown', onPointer);
  canvas.addEventListener('pointerup', onPointer);
  canvas.addEventListener('pointercancel', (event) => {
    if (mouseMode === 'seamless' || event.pointerType !== 'mouse') followButtons(0);
    event.preventDefault();
  });

  canvas.addEventListener('mousedown', (event) => {
    // The click that captures the pointer is not one the game sees.
    if (mouseMode === 'capture' && !captured()) {
      canvas.requestPointerLock();
      event.preventDefault();
    }
  });
  document.addEventListener('mousemove', (event) => {
    if (mouseMode !== 'capture' || !captured()) return;
    if (event.movementX || event.movementY) call('zifron_pointer_by', event.movementX, event.movementY);
    followButtons(event.buttons);
  });
  for (const type of ['mousedown', 'mouseup']) {
    document.addEventListener(type, (event) => {
      if (mouseMode === 'capture' && captured()) followButtons(event.buttons);
    });
  }
  function mouseHint() {
    mouseNote.hidden = mouseMode !== 'seamless';
    if (!running || watching) return;
    status.textContent = mouseMode === 'capture' && !captured() ? 'Click the screen to take the mouse; Esc lets it go.' : '';
  }
  document.addEventListener('pointerlockchange', () => {
    if (!captured()) followButtons(0);
    mouseHint();
  });
  // None of the browser's own gestures on the game's screen and its keys.
  for (const type of ['contextmenu', 'dblclick', 'gesturestart', 'gesturechange', 'gestureend', 'selectstart']) {
    play.addEventListener(type, (event) => event.preventDefault());
  }
  // (Not on the strip, whose keyboard key needs its click, nor on the offer to
  // start again.)
  for (const type of ['touchstart', 'touchmove']) {
    stage.addEventListener(type, (event) => {
      if (event.cancelable && !ended.contains(event.target)) event.preventDefault();
    }, { passive: false });
  }

  mouseChoice.addEventListener('change', () => {
    mouseMode = mouseChoice.value;
    if (mouseMode === 'seamless' && captured()) document.exitPointerLock();
    followButtons(0);
    mouseHint();
    mouseChoice.blur();
    canvas.focus();
  });

  mouseHint();

  // --- the keyboard: the key names of the headless scripts, or the
  // character typed; Ctrl and Alt combinations by the US key they are on.
  const NAMED = {
    Enter: 'Enter', Backspace: 'Backspace', Escape: 'Esc', Tab: 'Tab', ' ': 'Space',
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
    Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del',
  };
  for (let n = 1; n <= 12; n++) NAMED['F' + n] = 'F' + n;
  const PLAIN = {
    Backquote: '`', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
    Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/',
  };
  for (let c = 0; c < 26; c++) PLAIN['Key' + String.fromCharCode(65 + c)] = String.fromCharCode(97 + c);
  for (let d = 0; d < 10; d++) PLAIN['Digit' + d] = String(d);
  // Keys the browser keeps for itself even when the game takes them too.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);

  document.addEventListener('keydown', (event) => {
    unlockAudio();
    const target = event.target;
    if (target === typing) return;
    noteInput('keyboard');
    if (!running || event.metaKey || event.isComposing) return;
    // A control with the focus takes its keys; Tab, which the program does not
    // read, moves the focus on.
    if (target !== canvas && target !== document.body && target !== document.documentElement) return;
    if (event.key === 'Tab') return;
    // Ctrl+Break, and Ctrl+C as in the window.
    if (event.ctrlKey && (event.key === 'Pause' || event.key === 'Cancel' || (event.code === 'KeyC' && !event.altKey))) {
      call('zifron_break');
      event.preventDefault();
      return;
    }
    const name = NAMED[event.key] || '';
    const characters = Array.from(event.key);
    const character = !name && characters.length === 1 ? event.key.codePointAt(0) : 0;
    const plain = PLAIN[event.code] ? PLAIN[event.code].charCodeAt(0) : 0;
    const shifts = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
    const took = sendKey(name, character, plain, shifts);
    if (took && !event.ctrlKey && !event.altKey && !BROWSER_KEYS.has(event.key)) event.preventDefault();
  });

  function sendKey(name, character, plain = 0, shifts = 0) {
    if (!running) return 0;
    // No ccall: while the program sleeps it would wait for the program.
    Module.stringToUTF8(name, Module._zifron_key_name(), 16);
    const took = Module._zifron_key(plain, character, shifts);
    wake();
    return took;
  }

  function sendText(text) {
    for (const c of text) {
      if (c === '\n' || c === '\r') sendKey('Enter', 0);
      else sendKey('', c.codePointAt(0));
    }
  }

  // --- keys without a keyboard: while the program reads the keyboard, a
  // strip of the keys its questions take, and one that brings up the
  // device's own keyboard; while a replay is watched, its pause and stop. Out of the way with a physical keyboard: shown
  // after touch input, or where there is no fine pointer, until a key is
  // pressed on a keyboard.
  let keyboardWanted = false;
  let lastInput = null; // 'touch', 'mouse' or 'keyboard'
  function noteInput(kind) {
    if (kind === lastInput) return;
    lastInput = kind;
    showStrip();
  }
  // A replay watched takes only Space and Esc: the strip offers those instead.
  for (const button of strip.querySelectorAll('button')) button.hidden = watching !== ('watch' in button.dataset);
  function showStrip() {
    const wanted = running && (keyboardWanted || watching);
    const touchPlayer = lastInput === 'touch' || (!fine.matches && lastInput !== 'keyboard');
    const show = wanted && touchPlayer;
    if (strip.hidden === !show) return;
    strip.hidden = !show;
    if (!show && document.activeElement === typing) typing.blur();
    placeSheets();
  }
  function setKeyboardWanted(wanted) {
    keyboardWanted = wanted;
    if (wanted) clearScreen();
    showStrip();
  }
  strip.addEventListener('pointerdown', (event) => {
    const button = event.target.closest('button');
    if (!button || button.id === 'keyboard') return;
    // The device keyboard, if it is up, stays up.
    event.preventDefault();
    unlockAudio();
    if (button.dataset.key) sendKey(button.dataset.key, 0);
    else sendText(button.dataset.char);
  });
  strip.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    if (button.id === 'keyboard') {
      if (document.activeElement === typing) typing.blur();
      else typing.focus({ preventScroll: true });
      return;
    }
    // A key of the strip chosen without a pointer (Tab, then Enter or Space).
    if (event.detail === 0) {
      if (button.dataset.key) sendKey(button.dataset.key, 0);
      else sendText(button.dataset.char);
    }
  });
  // The hidden field the device keyboard types into: what is typed goes to
  // the program as keys, and the field stays empty.
  typing.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === 'Backspace') {
      sendKey(event.key, 0);
      event.preventDefault();
    }
  });
  typing.addEventListener('beforeinput', (event) => {
    if (event.isComposing || event.inputType === 'insertCompositionText') return;
    if (event.inputType === 'deleteContentBackward') sendKey('Backspace', 0);
    else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') sendKey('Enter', 0);
    else if (event.data) sendText(event.data);
    event.preventDefault();
  });
  typing.addEventListener('compositionend', (event) => {
    if (event.data) sendText(event.data);
    typing.value = '';
  });
  typing.addEventListener('input', (event) => {
    if (event.isComposing) return;
    if (typing.value) sendText(typing.value);
    typing.value = '';
  });

  // --- the speaker: one square-wave oscillator per tone, started and stopped
  // at the audio-clock moments that stand for the machine times of the
  // switches, so that every tone keeps its exact length. The mapping is set
  // anew only when a tone would start too late (the machine fell behind).
  const AHEAD = 0.03; // seconds of scheduling headroom
  const audio = { context: null, volume: null, anchor: null, tone: null, log: [] };

  // Made at the first gesture that lets it play (a touch counts only as it
  // ends), never before: a context made without one stays mute and warns.
  function unlockAudio() {
    if (navigator.userActivation && !navigator.userActivation.isActive) return;
    if (!audio.context) {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      audio.context = new AudioContext();
      audio.volume = audio.context.createGain();
      audio.volume.gain.value = 0.12;
      audio.volume.connect(audio.context.destination);
    }
    if (audio.context.state === 'suspended') audio.context.resume();
  }

  function endTone(at) {
    const tone = audio.tone;
    audio.tone = null;
    if (!tone) return;
    const stop = Math.max(at, tone.start);
    tone.oscillator.stop(stop);
    tone.entry.stop = stop;
  }

  // The sound choice is kept across visits.
  const SOUND_KEY = 'zifron.sound';
  try {
    soundChoice.checked = localStorage.getItem(SOUND_KEY) !== 'off';
  } catch {
    // storage refused: sound on
  }
  soundChoice.addEventListener('change', () => {
    try {
      localStorage.setItem(SOUND_KEY, soundChoice.checked ? 'on' : 'off');
    } catch {
      // not kept, still chosen
    }
    if (!soundChoice.checked && audio.context) endTone(audio.context.currentTime);
    soundChoice.blur();
  });

  function speaker(atMs, hz) {
    const c = audio.context;
    const at = atMs / 1000;
    if (audio.tone) endTone(at + audio.anchor);
    if (hz <= 0 || !c || c.state !== 'running' || !soundChoice.checked || document.hidden) return;
    let start = audio.anchor === null ? -1 : at + audio.anchor;
    if (start < c.currentTime + 0.005 || start > c.currentTime + 1) {
      audio.anchor = c.currentTime + AHEAD - at;
      start = at + audio.anchor;
    }
    const oscillator = c.createOscillator();
    oscillator.type = 'square';
    oscillator.frequency.value = hz;
    oscillator.connect(audio.volume);
    oscillator.start(start);
    const entry = { machineMs: atMs, hz: hz, start: start, stop: null };
    audio.log.push(entry);
    if (audio.log.length > 64) audio.log.shift();
    audio.tone = { oscillator: oscillator, start: start, entry: entry };
  }
  // A hidden page gets the thread about once a second, so the machine crawls
  // and a tone's end would come far too late: it ends now instead.
  // (The machine itself stops while the page is hidden: library_zifron.js.)
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && audio.context) endTone(audio.context.currentTime);
  });
  document.addEventListener('pointerup', unlockAudio, { capture: true, passive: true });

  // --- the end of a run
  // The last screen stays; a tap or a click on it starts the page again (to
  // play, also after a replay).
  let endState = null;
  function finished(code) {
    endState = JSON.parse(Module.UTF8ToString(Module._zifron_state()));
    running = false;
    let text = 'The replay has ended.';
    if (!watching) text = code === 0 ? 'Thanks for playing! The game is over.' : 'The game stopped (exit code ' + code + ').';
    status.textContent = text;
    document.getElementById('ended-text').textContent = text;
    ended.hidden = false;
    showStrip();
    placeSheets();
    if (document.pointerLockElement) document.exitPointerLock();
  }
  function playAgain() {
    if (!watching) {
      location.reload();
      return;
    }
    const address = new URL(location.href);
    address.searchParams.delete('watch');
    location.href = address.href;
  }
  // Only a press that began on the last screen or its button: the tap that
  // ended the run on the key strip lifts where the offer now is.
  let endedPressed = false;
  ended.addEventListener('pointerdown', () => { endedPressed = true; });
  ended.addEventListener('click', (event) => {
    const pressed = endedPressed || event.detail === 0;
    endedPressed = false;
    if (pressed) playAgain();
  });

  // --- replays: each game is kept in the browser's storage and offered for
  // download; a replay file opened or dropped on the page is watched in a
  // fresh page, which takes it from sessionStorage.
  const download = document.getElementById('download');
  const kept = { name: null, state: null, games: 0 };
  function gameKept(name, bytes, state) {
    kept.name = name;
    kept.state = state;
    kept.games++;
    if (bytes) {
      if (download.href) URL.revokeObjectURL(download.href);
      download.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
      download.download = name;
      download.hidden = false;
    }
    setTimeout(showHistory, 0);
    if (window.zifronBoard) window.zifronBoard.gameKept(name, bytes, state);
  }
  let replayEnd = null; // the state where the replay watched ended
  function replayEnded(state) {
    replayEnd = state;
  }
  function title(text) {
    status.textContent = text;
    document.title = text;
  }

  function watchText(text) {
    try {
      sessionStorage.setItem(WATCH_KEY, text);
    } catch (error) {
      appendConsole('The replay cannot be opened: ' + error + '\n', true);
      return;
    }
    const address = new URL(location.href);
    address.searchParams.set('watch', '1');
    location.href = address.href;
  }
  function watchFile(file) {
    if (file) file.text().then(watchText);
  }
  const watchChoice = document.getElementById('watch-file');
  document.getElementById('watch').addEventListener('click', () => watchChoice.click());
  watchChoice.addEventListener('change', () => watchFile(watchChoice.files[0]));
  document.addEventListener('dragover', (event) => {
    if (!event.dataTransfer || !Array.from(event.dataTransfer.types).includes('Files')) return;
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dropping');
    if (!event.dataTransfer || !event.dataTransfer.files.length) return;
    event.preventDefault();
    watchFile(event.dataTransfer.files[0]);
  });

  // --- the history: the last games, the figures and the chart, as the
  // program makes them from history.csv in the browser's storage.
  const historyBox = document.getElementById('history-box');
  const historyText = document.getElementById('history-text');
  const historyChart = document.getElementById('history-chart');
  const historySheet = document.getElementById('history-sheet');
  // The chart is drawn as wide as the sheet, and where the sheet has a most
  // height as high as is left of it under the text: its text is never shrunk.
  function chartRoom() {
    const most = parseFloat(getComputedStyle(historySheet).maxHeight);
    const height = Number.isFinite(most) ? Math.floor(most - historyText.offsetHeight - 28) : 0;
    return { width: Math.floor(historySheet.clientWidth) - 12, height: Math.max(0, height) };
  }
  let chartDrawn = '';
  function drawChart() {
    const { width, height } = chartRoom();
    if (!running || watching || width <= 0) return;
    chartDrawn = width + 'x' + height;
    const chart = Module.UTF8ToString(Module._zifron_history_chart(width, height));
    if (historyChart.src) URL.revokeObjectURL(historyChart.src);
    if (chart) historyChart.src = URL.createObjectURL(new Blob([chart], { type: 'image/svg+xml' }));
    historyChart.hidden = !chart;
    showProgress();
  }
  // What holds the player back, from the solves kept of each game.
  const progressText = document.getElementById('progress-text');
  const progressChart = document.getElementById('progress-chart');
  function showProgress() {
    const chart = Module.UTF8ToString(Module._zifron_progress_chart());
    progressText.textContent = chart ? Module.UTF8ToString(Module._zifron_progress_report()) : '';
    if (progressChart.src) URL.revokeObjectURL(progressChart.src);
    if (chart) progressChart.src = URL.createObjectURL(new Blob([chart], { type: 'image/svg+xml' }));
    progressText.hidden = progressChart.hidden = !chart;
  }
  function showHistory() {
    if (!running || watching) return;
    const report = Module.UTF8ToString(Module._zifron_history_report());
    historyText.textContent = report || 'No games yet.';
    drawChart();
  }
  historyBox.addEventListener('toggle', () => {
    if (historyBox.open) showHistory();
  });
  new ResizeObserver(() => {
    const { width, height } = chartRoom();
    if (historyBox.open && width + 'x' + height !== chartDrawn) drawChart();
  }).observe(historySheet);
  // On a large screen these open in the same place: one at a time. The
  // player's openings are taken as they come: toggle events come later, an
  // earlier one maybe after the next click, and would close the newer sheet.
  const closeOthers = (box) => {
    if (!menu.offsetParent) for (const other of sheetBoxes) if (other !== box) other.open = false;
  };
  for (const box of sheetBoxes) {
    let clicked = false;
    box.querySelector('summary').addEventListener('click', () => {
      if (box.open) return;
      clicked = true;
      closeOthers(box);
    });
    box.addEventListener('toggle', () => {
      if (box.open && !clicked) closeOthers(box);
      clicked = false;
      placeSheets();
    });
  }
  canvas.addEventListener('focus', () => document.body.classList.add('screen-focused'));
  canvas.addEventListener('blur', () => document.body.classList.remove('screen-focused'));
  if (watching) historyBox.hidden = true;

  // The version, when the build wrote one.
  fetch('version.json', { cache: 'no-cache' })
    .then((response) => (response.ok ? response.json() : null))
    .then((info) => {
      if (info && info.version) document.getElementById('version').textContent = 'v' + info.version;
    })
    .catch(() => {});

  // Offline and installable: the service worker keeps the page's files
  // (?offline=0: the network answers instead). A new build's worker takes
  // over at once; a page that came from the old one offers to reload.
  const offline = { registered: false, error: null, running: null, ready: null };
  function keepOffline() {
    if (!('serviceWorker' in navigator) || params.get('offline') === '0') return;
    const workers = navigator.serviceWorker;
    workers.addEventListener('message', (event) => {
      const info = event.data;
      if (!info || !info.build) return;
      if (!offline.running) {
        offline.running = info;
        document.getElementById('version').title = 'build ' + info.build;
      } else if (info.build !== offline.running.build) {
        offerUpdate(info);
      }
    });
    if (workers.controller) workers.controller.postMessage('version');
    workers.addEventListener('controllerchange', () => {
      if (workers.controller) workers.controller.postMessage('version');
    });
    window.addEventListener('load', () => {
      workers.register('sw.js').then(
        () => {
          offline.registered = true;
        },
        (error) => {
          offline.error = String(error);
        });
    });
  }

  function offerUpdate(info) {
    if (offline.ready) return;
    offline.ready = info;
    const bar = document.createElement('div');
    bar.id = 'update';
    bar.setAttribute('role', 'status');
    const text = document.createElement('span');
    const newer = info.version !== offline.running.version ? ` (v${info.version})` : '';
    text.textContent = `A new version${newer} is ready:`;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Reload';
    button.addEventListener('click', () => location.reload());
    bar.append(text, button);
    // Above the play area, which makes room for it: it covers nothing.
    play.before(bar);
  }
  keepOffline();

  // ?speed=F (machine speed factor) and ?seed=N (the random seed) go to the program's host.
  const programArguments = [];
  for (const name of ['speed', 'seed']) {
    if (params.has(name) && !watching) programArguments.push('--' + name, params.get(name));
  }
  if (watching) programArguments.push('--watch', WATCH_FILE);

  window.Module = {
    arguments: programArguments,
    preRun: [() => {
      if (watching) Module.FS.writeFile(WATCH_FILE, watched);
      // Opened from a board's link: its deal, once the board said which.
      const deal = window.zifronBoard && window.zifronBoard.dealAsked;
      if (!deal) return;
      Module.addRunDependency('board-deal');
      deal.catch(() => null).then((seed) => {
        if (seed !== null && !programArguments.includes('--seed')) programArguments.push('--seed', seed);
        Module.removeRunDependency('board-deal');
      });
    }],
    zifronPage: {
      present: present, console: appendConsole, speaker: speaker, finished: finished, keyboardWanted: setKeyboardWanted,
      gameKept: gameKept, title: title, replayEnded: replayEnded,
    },
    print: (text) => appendConsole(text + '\n'),
    locateFile: (file) => file,
    printErr: (text) => console.warn(text),
    canvas: canvas,
    onRuntimeInitialized: () => {
      stats.runtimeReadyAt = performance.now();
      running = true;
      if (watching) showStrip();
      mouseHint();
      canvas.focus();
      if (historyBox.open) setTimeout(showHistory, 0);
    },
    onAbort: (what) => {
      running = false;
      status.textContent = 'The game stopped: ' + what;
    },
  };

  // For tests and a look from the browser's console.
  window.zifron = {
    stats: stats,
    audio: audio,
    state: () => (running ? JSON.parse(Module.UTF8ToString(Module._zifron_state())) : null),
    presentedHash: () => (running ? Module._zifron_presented_hash() >>> 0 : null),
    storage: () => Module.zifronStorage,
    running: () => running,
    fit: figuresOfFit,
    // Where a sheet opens clear of the screen, the strip and the offer; null where none fits.
    sheetRoom: () => sheetRoom(),
    offline: offline,
    keys: () => ({ wanted: keyboardWanted, shown: !strip.hidden, lastInput: lastInput }),
    // The last game kept (its file name and the state at its end), the state
    // the run ended in, whether this page shows a replay and where it ended.
    kept: kept,
    endState: () => endState,
    replayEnd: () => replayEnd,
    watching: watching,
    watchReplay: watchText,
  };
})();
