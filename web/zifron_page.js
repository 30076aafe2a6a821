// The page around the game: the canvas and its scale, the pointer and the
// keyboard, the speaker through Web Audio, the console lines, and what the
// machine's host (library_zifron.js) calls back. Loaded before zifron.js,
// which picks up the Module object made here.
'use strict';

(function () {
  const WIDTH = 640;
  const HEIGHT = 480;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const consoleLines = document.getElementById('console');
  const status = document.getElementById('status');
  const mouseChoice = document.getElementById('mouse-mode');
  const soundChoice = document.getElementById('sound');
  const againButton = document.getElementById('again');

  const params = new URLSearchParams(location.search);
  let running = false;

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

  function present(heap, pixels, renderMs, firstRow, rowCount) {
    if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== pixels) {
      image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
    }
    const start = performance.now();
    context.putImageData(image, 0, 0, 0, firstRow, WIDTH, rowCount);
    const end = performance.now();
    stats.frames++;
    stats.renderMs += renderMs;
    stats.putMs += end - start;
    stats.worstFrameMs = Math.max(stats.worstFrameMs, renderMs + end - start);
    if (stats.firstFrameAt === null) stats.firstFrameAt = end;
    stats.lastFrameAt = end;
  }

  // The largest whole number of device pixels per screen pixel that fits
  // beside the bar (the console lines may go below the fold), or the whole
  // screen in full-screen mode; ?scale=N asks for N.
  const stage = document.getElementById('stage');
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const width = full ? stage.clientWidth : document.documentElement.clientWidth - 16;
    const height = full ? stage.clientHeight : window.innerHeight - document.getElementById('bar').offsetHeight - 28;
    let scale = Math.max(1, Math.floor(Math.min((width * ratio) / WIDTH, (height * ratio) / HEIGHT)));
    const asked = Number.parseInt(params.get('scale'), 10);
    if (asked >= 1 && !full) scale = asked;
    canvas.style.width = (WIDTH * scale) / ratio + 'px';
    canvas.style.height = (HEIGHT * scale) / ratio + 'px';
    consoleLines.style.width = canvas.style.width;
  }
  document.addEventListener('fullscreenchange', fit);
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (stage.requestFullscreen) stage.requestFullscreen().then(() => canvas.focus(), () => {});
  });
  window.addEventListener('resize', fit);
  fit();

  // --- the console lines
  function appendConsole(text) {
    consoleLines.textContent += text;
    consoleLines.scrollTop = consoleLines.scrollHeight;
  }

  // --- the mouse: either the page's pointer is the mouse (seamless), or the
  // pointer is captured and its motion counts as mickeys.
  let mouseMode = params.get('mouse') === 'capture' ? 'capture' : 'seamless';
  let buttonsDown = 0;
  mouseChoice.value = mouseMode;

  function call(name, ...args) {
    if (!running) return 0;
    return Module['_' + name](...args);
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

  function onPointer(event) {
    if (mouseMode !== 'seamless') return;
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
    if (mouseMode === 'seamless') followButtons(0);
    event.preventDefault();
  });

  canvas.addEventListener('mousedown', (event) => {
    canvas.focus();
    unlockAudio();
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
    if (!running) return;
    status.textContent = mouseMode === 'capture' && !captured() ? 'Click the screen to take the mouse; Esc lets it go.' : '';
  }
  document.addEventListener('pointerlockchange', () => {
    if (!captured()) followButtons(0);
    mouseHint();
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  mouseChoice.addEventListener('change', () => {
    mouseMode = mouseChoice.value;
    if (mouseMode === 'seamless' && captured()) document.exitPointerLock();
    followButtons(0);
    mouseHint();
    mouseChoice.blur();
    canvas.focus();
  });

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
    if (!running || event.metaKey || event.isComposing) return;
    const target = event.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'SELECT' || target.tagName === 'TEXTAREA')) return;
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
    // No ccall: while the program sleeps it would wait for the program.
    Module.stringToUTF8(name, Module._zifron_key_name(), 16);
    const took = Module._zifron_key(plain, character, shifts);
    if (took && !event.ctrlKey && !event.altKey && !BROWSER_KEYS.has(event.key)) event.preventDefault();
  });

  // --- the speaker: one square-wave oscillator per tone, started and stopped
  // at the audio-clock moments that stand for the machine times of the
  // switches, so that every tone keeps its exact length. The mapping is set
  // anew only when a tone would start too late (the machine fell behind).
  const AHEAD = 0.03; // seconds of scheduling headroom
  const audio = { context: null, volume: null, anchor: null, tone: null, log: [] };

  function unlockAudio() {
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
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && audio.context) endTone(audio.context.currentTime);
  });
  unlockAudio();

  // --- the end of a run
  function finished(code) {
    running = false;
    status.textContent = 'The game has ended (exit code ' + code + ').';
    againButton.hidden = false;
  }
  againButton.addEventListener('click', () => location.reload());

  // ?speed=F (machine speed factor) and ?seed=N (the random seed) go to the program's host.
  const programArguments = [];
  for (const name of ['speed', 'seed']) {
    if (params.has(name)) programArguments.push('--' + name, params.get(name));
  }

  window.Module = {
    arguments: programArguments,
    zifronPage: { present: present, console: appendConsole, speaker: speaker, finished: finished },
    print: (text) => appendConsole(text + '\n'),
    printErr: (text) => console.warn(text),
    canvas: canvas,
    onRuntimeInitialized: () => {
      stats.runtimeReadyAt = performance.now();
      running = true;
      mouseHint();
      canvas.focus();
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
  };
})();
