// The page's board: the shared list of a class or a club on a zifron-board
// server. The board's address comes from ?board=URL or the Board field and is
// kept in the browser's storage; after each game the page keeps, the panel
// offers to send its replay, and it shows the board's list, each entry's
// replay watchable on the page. Whatever the board sends is shown as text.
'use strict';

window.zifronBoard = (function () {
  const BOARD_KEY = 'zifron.board';
  const NAME_KEY = 'zifron.board.name';
  const PUPIL_KEY = 'zifron.board.pupil'; // { api, key } from a pupil's link
  const MAX_NAME = 20;

  // The upper half of code page 437, the bytes a name in a replay is kept in.
  const CP437_HIGH =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ' +
    'áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
    'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■' + '\u00a0';

  // A board's address as the API has it (https://host/api/boards/CODE), from
  // that or from the board's own page (https://host/b/CODE); null if neither.
  function boardAddress(text) {
    let url;
    try {
      url = new URL(String(text).trim(), location.href);
    } catch {
      return null;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    const match = /^(.*?)\/(?:api\/boards|b)\/([A-Za-z0-9]{1,16})\/?$/.exec(url.pathname);
    if (!match) return null;
    return { api: url.origin + match[1] + '/api/boards/' + match[2], code: match[2] };
  }

  // What the replay's last game end says: its name (as typed, if it made the
  // list) and whether it was solved to the end; null if it has no game end.
  function lastGame(text) {
    const ends = String(text).match(/^end [^\n]* name "(?:[^"\\\n]|\\.)*"/gm);
    if (!ends) return null;
    const line = ends[ends.length - 1];
    const rank = / rank (\d+|-) /.exec(line);
    const quoted = / name "((?:[^"\\]|\\.)*)"$/.exec(line)[1];
    const name = quoted.replace(/\\x([0-9a-fA-F]{2})|\\(.)/g, (all, hex, plain) => {
      if (plain !== undefined) return plain;
      const byte = parseInt(hex, 16);
      return byte >= 0x80 ? CP437_HIGH[byte - 0x80] : String.fromCharCode(byte);
    });
    return { name: name.trim(), ranked: rank !== null && rank[1] !== '-' };
  }

  function stored(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }
  function keep(key, value) {
    try {
      if (value === null) localStorage.removeItem(key);
      else localStorage.setItem(key, value);
    } catch {
      // not kept, still used on this page
    }
  }

  function element(tag, properties = {}, children = []) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(properties)) {
      if (name === 'text') made.textContent = value;
      else if (name in made) made[name] = value;
      else made.setAttribute(name, value);
    }
    for (const child of children) made.append(child);
    return made;
  }

  const box = document.getElementById('board-box');
  const params = new URLSearchParams(location.search);
  const watching = params.get('watch') === '1';
  let board = boardAddress(params.get('board') || stored(BOARD_KEY) || '');
  if (params.get('board') && board) keep(BOARD_KEY, board.api);
  // A pupil's link: the key after the # (which no server sees) is kept, and
  // taken out of the address bar so that it is not passed on with the address.
  const linked = /(?:^#|&)pupil=([0-9a-f]{64})(?:&|$)/.exec(location.hash);
  if (linked && board) {
    keep(PUPIL_KEY, JSON.stringify({ api: board.api, key: linked[1] }));
    try {
      history.replaceState(null, '', location.pathname + location.search);
    } catch {
      // the address keeps it; the page works the same
    }
  }
  // The key of the pupil this browser sends for, on this board; null if none.
  function pupilKey() {
    if (!board) return null;
    try {
      const kept = JSON.parse(stored(PUPIL_KEY) || 'null');
      return kept && kept.api === board.api && typeof kept.key === 'string' ? kept.key : null;
    } catch {
      return null;
    }
  }
  function pupilHeaders(headers = {}) {
    const key = pupilKey();
    return key ? { ...headers, 'X-Pupil-Key': key } : headers;
  }
  let offered = null; // { bytes, file } of the game kept last, not sent yet
  let boardSeed = null; // the deal the board takes now, as its list says; null: any deal
  let played = null; // { seed, label } of the board's deal this page plays, asked before the game

  const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
    'October', 'November', 'December'];
  // "Today's deal of Class 4b, 3 January", as the board names its deal.
  function dealLabel(list) {
    const title = String(list.title);
    const deal = list.deal;
    if (!deal || typeof deal.day !== 'string') return 'The deal of ' + title + ' (seed ' + String(list.seed) + ')';
    const date = /^(\d{4})-(\d{2})-(\d{2})$/.exec(deal.day);
    const day = date ? Number(date[3]) + ' ' + MONTHS[Number(date[2]) - 1] : deal.day;
    return deal.every === 'week' ? "This week's deal of " + title + ', from ' + day
      : "Today's deal of " + title + ', ' + day;
  }

  // The replay's seed and how many games its run holds.
  function runOf(text) {
    const seed = /^seed (\d+)$/m.exec(text);
    const games = /^end [^\n]* games (\d+) /m.exec(text);
    return { seed: seed ? seed[1] : null, games: games ? Number(games[1]) : 1 };
  }

  const ui = {};
  if (box) build();

  // Opened from a board's link without a seed, the page plays the board's deal
  // (today's, on a board of daily deals): the program waits for the answer.
  const dealAsked = board && params.get('board') && !params.has('seed') && !watching ? askDeal(board) : null;
  async function askDeal(asked) {
    const answer = await ask(asked.api);
    if (answer.status !== 200 || !answer.body || answer.body.seed === null || answer.body.seed === undefined) return null;
    played = { seed: String(answer.body.seed), label: dealLabel(answer.body) };
    if (box) show(answer.body);
    return played.seed;
  }

  function build() {
    ui.address = element('input', { id: 'board-address', type: 'url', placeholder: 'https://…/api/boards/CODE',
      autocomplete: 'off', spellcheck: false, 'aria-label': "The board's address" });
    // (The page says itself what is wrong with an address.)
    ui.form = element('form', { id: 'board-form', noValidate: true }, [
      element('label', { text: 'Board ' }, [ui.address]), element('button', { type: 'submit', text: 'Show' })]);
    ui.title = element('p', { id: 'board-title' });
    ui.deal = element('a', { id: 'board-deal', hidden: true });
    ui.played = element('p', { id: 'board-played', hidden: true });
    ui.name = element('input', { id: 'board-name', maxLength: MAX_NAME, autocomplete: 'nickname', spellcheck: false,
      autocapitalize: 'characters' });
    ui.send = element('button', { id: 'board-submit', type: 'submit' });
    ui.sendForm = element('form', { id: 'board-send', hidden: true }, [
      element('label', { text: 'Name ' }, [ui.name]), ui.send]);
    ui.answer = element('p', { id: 'board-answer', role: 'status' });
    ui.rows = element('tbody');
    const head = element('tr', {}, ['Rank', 'Name', 'Solved', 'Average (s)', 'Sent', ''].map(
      (text) => element('th', { text })));
    ui.list = element('table', { id: 'board-list', hidden: true }, [element('thead', {}, [head]), ui.rows]);
    box.append(element('div', { id: 'board-sheet' }, [ui.form, ui.title, ui.played, ui.deal, ui.sendForm, ui.answer, ui.list]));

    ui.address.value = board ? board.api : '';
    ui.name.value = stored(NAME_KEY) || '';
    ui.form.addEventListener('submit', (event) => {
      event.preventDefault();
      choose(ui.address.value);
    });
    ui.sendForm.addEventListener('submit', (event) => {
      event.preventDefault();
      send();
    });
    box.addEventListener('toggle', () => {
      if (box.open && board) refresh();
    });
    // A page opened for a board shows it (the toggle fetches the list), where
    // that covers nothing.
    if (board && params.get('board') && !watching) openWhereRoom();
  }

  // Opened by the page itself only beside or below the screen; elsewhere the
  // Board control (or the corner button) says what waits there.
  function openWhereRoom() {
    const menu = document.getElementById('menu');
    const folded = menu && menu.offsetParent;
    if (folded || (window.zifron && window.zifron.sheetRoom())) box.open = true;
  }
  function markOffer() {
    const waiting = Boolean(offered && board);
    box.classList.toggle('offer', waiting);
    const menu = document.getElementById('menu');
    if (menu) {
      menu.classList.toggle('offer', waiting);
      menu.setAttribute('aria-label', waiting ? 'Controls (a game to send to the board)' : 'Controls');
    }
  }

  // Whether the panel waits for a name for the game offered: a list fetched
  // meanwhile must not take that question away.
  let askingName = false;

  function say(text) {
    askingName = false;
    ui.answer.textContent = text;
  }

  function askName() {
    say('A name for the board?');
    askingName = true;
  }

  function choose(text) {
    if (!String(text).trim()) {
      board = null;
      keep(BOARD_KEY, null);
      showOffer();
      show(null);
      say('No board.');
      return;
    }
    const chosen = boardAddress(text);
    if (!chosen) {
      say('That is not the address of a board: it ends in /api/boards/CODE or /b/CODE.');
      return;
    }
    board = chosen;
    ui.address.value = board.api;
    keep(BOARD_KEY, board.api);
    showOffer();
    refresh();
  }

  // A board's answer: its JSON, or why there is none.
  async function ask(url, options = {}) {
    let response;
    try {
      response = await fetch(url, { cache: 'no-store', ...options });
    } catch {
      return { status: 0, error: 'The board cannot be reached (or does not take requests from this page).' };
    }
    let body = null;
    try {
      body = await response.json();
    } catch {
      // no JSON: the status says it
    }
    const error = body && typeof body.error === 'string' ? body.error : 'answered ' + response.status;
    return { status: response.status, body, error, retry: response.headers.get('Retry-After') };
  }

  async function refresh(newId = null) {
    if (!board) return;
    const asked = board;
    const answer = await ask(asked.api, { headers: pupilHeaders() });
    if (asked !== board) return;
    if (answer.status !== 200 || !answer.body || !Array.isArray(answer.body.entries)) {
      show(null);
      say('Board ' + asked.code + ': ' + answer.error);
      return;
    }
    show(answer.body, newId);
    // (The answer to a game just sent stays.)
    if (newId === null && !askingName) say(answer.body.entries.length ? '' : 'No games on the board yet.');
  }

  function show(list, newId = null) {
    ui.rows.replaceChildren();
    ui.list.hidden = !list;
    ui.deal.hidden = true;
    if (!list) {
      boardSeed = null;
      ui.title.textContent = '';
      return;
    }
    const seed = list.seed === null || list.seed === undefined ? null : String(list.seed);
    boardSeed = seed;
    ui.title.textContent = String(list.title) + ' (board ' + String(list.code) + ', ' +
      (seed === null ? 'any deal' : list.deal ? 'a new deal every ' + String(list.deal.every)
        : 'one deal for everyone') + ')';
    ui.played.hidden = !played || watching;
    if (played) ui.played.textContent = 'Playing: ' + played.label + '.';
    const playing = params.get('seed') || (played && played.seed);
    if (seed !== null && playing !== seed && !watching) {
      const address = new URL(location.href);
      address.searchParams.set('seed', seed);
      address.searchParams.set('board', board.api);
      ui.deal.href = address.href;
      ui.deal.textContent = "Play the board's deal";
      ui.deal.hidden = false;
    }
    for (const entry of list.entries) {
      const watch = element('button', { type: 'button', text: 'Watch' });
      watch.addEventListener('click', () => watchEntry(entry.id));
      const sent = String(entry.submitted || '').replace('T', ' ').replace(/:\d\dZ$/, '');
      const row = element('tr', {}, [
        element('td', { className: 'n', text: String(entry.rank) }), element('td', { text: String(entry.name) }),
        element('td', { className: 'n', text: String(entry.solved) }),
        element('td', { className: 'n', text: String(entry.average) }), element('td', { text: sent }),
        element('td', {}, [watch])]);
      if (entry.id === newId) row.className = 'new';
      ui.rows.append(row);
    }
  }

  async function watchEntry(id) {
    const url = board.api + '/games/' + encodeURIComponent(id) + '/replay';
    let text;
    try {
      const response = await fetch(url, { cache: 'no-store', headers: pupilHeaders() });
      if (!response.ok) throw new Error('answered ' + response.status);
      text = await response.text();
    } catch (error) {
      say('The replay cannot be fetched: ' + error.message);
      return;
    }
    window.zifron.watchReplay(text);
  }

  function showOffer() {
    ui.sendForm.hidden = !(offered && board);
    // A pupil's game goes under the pupil: no name to type.
    ui.name.parentElement.hidden = pupilKey() !== null;
    markOffer();
    if (board) ui.send.textContent = 'Send to board ' + board.code;
  }

  // A game was kept (a file of the whole run so far): offered to the board.
  function gameKept(file, bytes) {
    if (!box || watching || !bytes) return;
    const text = new TextDecoder().decode(bytes);
    // A board of one deal takes a run's first game only: a later one, or a
    // game of another deal, is not offered (the deal this page was sent to
    // play stays offered past midnight, for the board's hour of grace).
    const run = runOf(text);
    if (board && boardSeed !== null) {
      const ours = run.seed === boardSeed || (played && run.seed === played.seed);
      if (!ours || run.games > 1) {
        offered = null;
        showOffer();
        say(!ours ? "This game is of another deal than the board's: it is not offered to the board."
          : "Only a run's first game is the board's deal: this one is not offered to the board.");
        return;
      }
    }
    offered = { bytes: new Uint8Array(bytes), file };
    const game = lastGame(text);
    if (game && game.ranked && game.name) ui.name.value = game.name.slice(0, MAX_NAME);
    showOffer();
    if (board) {
      if ((game && game.ranked) || pupilKey()) say('');
      else askName();
      openWhereRoom();
    }
  }

  // A busy board (429, 503) says when to come back: the panel waits that long
  // and tries again, a few times, so that a class finishing together all gets in.
  const TRIES = 6;
  const LONGEST_WAIT = 120; // seconds; a board that asks for longer is asked again by hand
  function waitSeconds(retry) {
    if (retry === null || retry === undefined) return null;
    const text = String(retry).trim();
    if (/^\d+$/.test(text)) return Number(text);
    const at = Date.parse(text);
    return Number.isNaN(at) ? null : Math.max(0, Math.ceil((at - Date.now()) / 1000));
  }

  async function countDown(seconds, tries) {
    for (let left = seconds; left > 0; left--) {
      say('Board busy, trying again in ' + left + ' s (try ' + (tries + 1) + ' of ' + TRIES + ').');
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }

  async function send() {
    if (!offered || !board) return;
    const name = ui.name.value.trim();
    const key = pupilKey();
    if (!name && !key) {
      askName();
      ui.name.focus();
      return;
    }
    if (!key) keep(NAME_KEY, name);
    const sending = offered;
    const to = board;
    ui.send.disabled = true;
    say('Sending…');
    let answer;
    for (let tries = 1; ; tries++) {
      answer = await ask(to.api + '/games' + (key ? '' : '?name=' + encodeURIComponent(name)), {
        method: 'POST', body: sending.bytes, headers: pupilHeaders({ 'Content-Type': 'text/plain' }),
      });
      const busy = answer.status === 503 || answer.status === 429;
      const wait = busy ? waitSeconds(answer.retry) : null;
      if (wait === null || wait > LONGEST_WAIT || tries >= TRIES) break;
      await countDown(wait, tries);
      // Another board chosen meanwhile: this game is not sent there unasked.
      if (board !== to) {
        ui.send.disabled = false;
        showOffer();
        say('Not sent.');
        return;
      }
      say('Sending again…');
    }
    ui.send.disabled = false;
    if (answer.status === 201 && answer.body) {
      const e = answer.body;
      if (offered === sending) offered = null;
      showOffer();
      say('On board ' + to.code + ' at rank ' + String(e.rank) + ': ' + String(e.name) + ', ' + String(e.solved) +
        ' solved, average ' + String(e.average) + ' s.');
      refresh(e.id);
    } else if ((answer.status === 503 || answer.status === 429) && answer.retry) {
      say('The board is still busy: try again in ' + answer.retry + ' s (' + answer.error + ').');
    } else if (answer.status === 0) {
      say(answer.error);
    } else {
      say('The board did not take the game: ' + answer.error + '.');
    }
  }

  // ?entry=ID, from a board's page: that entry's replay is watched here, once
  // (a reload does not fetch it again).
  const entry = params.get('entry');
  if (box && board && entry && /^\d+$/.test(entry) && !watching) {
    const address = new URL(location.href);
    address.searchParams.delete('entry');
    history.replaceState(history.state, '', address.href);
    say('Fetching the replay of entry ' + entry + '…');
    watchEntry(entry);
  }

  return { gameKept, boardAddress, lastGame, dealAsked };
})();
