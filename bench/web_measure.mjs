// Measures the page's main thread in Debian's Chromium and prints the figures
// (nothing is asserted): busy share of one core idle at the title and in the
// play loop with the pointer still, machine time per real time, frames drawn;
// with --trace where the main thread's time goes (trace events by name), with
// --profile the functions that take it (a sampled profile's self time).
// Tracing and profiling cost the page time of their own: their busy figures
// run high.
// Builds given together are measured in turns, round after round, so that
// the machine's load falls on all of them alike.
//
//   node bench/web_measure.mjs [--rounds N] [--seconds S] [--viewport WxH] [--trace] [--profile] SITE_DIR[@WxH]...
//
// SITE_DIR is a built site (build-web/wasm/site). The viewport is 1300x1200
// (the screen at scale 2) unless --viewport or a site's @WxH says another;
// the page test's large window is 1280x900. Needs web/node_modules
// (npm ci in web/, as scripts/web_test.sh does).
import { spawn, execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(top, 'web/package.json'))('playwright-core');

const args = process.argv.slice(2);
let rounds = 3;
let seconds = 5;
let trace = false;
let profile = false;
let viewport = '1300x1200';
const sites = [];
const viewports = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--rounds') rounds = Number(args[++i]);
  else if (args[i] === '--seconds') seconds = Number(args[++i]);
  else if (args[i] === '--trace') trace = true;
  else if (args[i] === '--profile') profile = true;
  else if (args[i] === '--viewport') viewport = args[++i];
  else {
    const [, site, size] = args[i].match(/^(.*?)(?:@(\d+x\d+))?$/);
    sites.push(path.resolve(site));
    viewports.push(size);
  }
}
const sizes = viewports.map((size) => (size || viewport).split('x').map(Number));
if (!sites.length || !(rounds >= 1) || !(seconds > 0) || !sizes.every(([w, h]) => w > 0 && h > 0)) {
  console.error('usage: node bench/web_measure.mjs [--rounds N] [--seconds S] [--viewport WxH] [--trace] [--profile] SITE_DIR[@WxH]...');
  process.exit(2);
}
const names = sites.map((site, i) => `${path.relative(process.cwd(), site) || '.'}@${sizes[i].join('x')}`);

function serve(site) {
  const server = spawn('python3', [path.join(top, 'web/serve.py'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve({ server, address: String(data).trim() }));
    server.once('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
}

const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
const launchArgs = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) launchArgs.push('--no-sandbox');

// The CPU time of the renderers' main threads, as the scheduler counts it:
// a check of the DevTools' TaskDuration that no browser version can change.
function rendererMainThreadsNs() {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      total += Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(page, predicate, what) {
  const start = Date.now();
  for (;;) {
    const now = await page.evaluate(() => (window.zifron && zifron.running() ? zifron.state() : null));
    if (now && predicate(now)) return now;
    if (Date.now() - start > 30000) throw new Error('waited too long for ' + what);
    await sleep(50);
  }
}

async function clickScreen(page, x, y) {
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.click(box.x + ((x + 0.5) * box.width) / 640, box.y + ((y + 0.5) * box.height) / 480);
}

// The renderer main thread's time over the trace, by event name at the top
// level and the two levels under it, in ms per second of the trace.
function summarize(events) {
  const main = new Set();
  for (const e of events) {
    if (e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain') main.add(`${e.pid}:${e.tid}`);
  }
  const spans = events.filter((e) => main.has(`${e.pid}:${e.tid}`) && e.ph === 'X' && e.dur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  if (!spans.length) return { span: 1, rows: [] };
  const first = spans[0].ts;
  const last = Math.max(...spans.map((e) => e.ts + e.dur));
  const span = (last - first) / 1e6;
  const rows = new Map();
  const stack = [];
  for (const e of spans) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    if (stack.length <= 2) {
      const key = '  '.repeat(stack.length) + e.name;
      const row = rows.get(key) || { count: 0, ms: 0 };
      row.count++;
      row.ms += e.dur / 1000;
      rows.set(key, row);
    }
    stack.push(e);
  }
  return { span, rows: [...rows].sort((a, b) => b[1].ms - a[1].ms).slice(0, 12) };
}

// A sampled profile's self time by function, in ms per second, the largest first.
function bySelfTime(profile, wall) {
  const interval = new Map();
  for (let i = 0; i < profile.samples.length; i++) {
    const dt = profile.timeDeltas[i + 1] ?? 0;
    interval.set(profile.samples[i], (interval.get(profile.samples[i]) || 0) + dt);
  }
  const times = new Map();
  for (const node of profile.nodes) {
    const f = node.callFrame;
    const name = `${f.functionName || '(anonymous)'} ${path.basename(f.url || '')}`;
    times.set(name, (times.get(name) || 0) + (interval.get(node.id) || 0) / 1000 / wall);
  }
  return [...times].filter(([name]) => !name.startsWith('(idle)') && !name.startsWith('(program)')).sort((a, b) => b[1] - a[1]).slice(0, 15);
}

async function measure(page, cdp, what) {
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  // The machine runs a sync interval ahead and then waits for the wall clock,
  // so one look at its time is off by up to that interval: each end of the
  // span is the mean of a few looks spread over more than one interval.
  const look = () => page.evaluate(() => ({ now: performance.now(), t: zifron.state().t, frames: zifron.stats.frames }));
  const snap = async () => {
    const looks = [];
    for (let i = 0; i < 8; i++) {
      looks.push(await look());
      await sleep(13);
    }
    const mean = (key) => looks.reduce((sum, l) => sum + l[key], 0) / looks.length;
    return { now: mean('now'), t: mean('t'), frames: mean('frames') };
  };
  let events = null;
  let collect = null;
  if (trace) {
    events = [];
    collect = (d) => events.push(...d.value);
    cdp.on('Tracing.dataCollected', collect);
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,toplevel,v8.execute,disabled-by-default-devtools.timeline,blink,cc,gpu', transferMode: 'ReportEvents' });
  }
  if (profile) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  // The looks stay outside the busy span: a state line costs the page about
  // half a millisecond (the highscores' shortest decimals).
  const p0 = await snap();
  const s0 = await look();
  const m0 = await metric();
  const r0 = rendererMainThreadsNs();
  await sleep(seconds * 1000);
  const r1 = rendererMainThreadsNs();
  const m1 = await metric();
  const s1 = await look();
  const p1 = await snap();
  if (trace) {
    const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    await done;
    cdp.off('Tracing.dataCollected', collect);
  }
  const wall = (s1.now - s0.now) / 1000;
  let selfTimes = null;
  if (profile) selfTimes = bySelfTime((await cdp.send('Profiler.stop')).profile, wall);
  const result = {
    what,
    busy: (100 * (m1.TaskDuration - m0.TaskDuration)) / wall,
    script: (100 * (m1.ScriptDuration - m0.ScriptDuration)) / wall,
    renderer: (100 * (r1 - r0)) / 1e9 / wall,
    pace: (p1.t - p0.t) / (p1.now - p0.now),
    fps: (s1.frames - s0.frames) / wall,
  };
  if (events) result.trace = summarize(events);
  if (selfTimes) result.selfTimes = selfTimes;
  return result;
}

async function once(browser, address, [width, height]) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(address);
  await waitFor(page, (s) => s.mode === 0x12 && s.t > 4000, 'the title screen');
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.move(box.x + box.width - 20, box.y + 20);
  await sleep(1500);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const title = await measure(page, cdp, 'title');
  await clickScreen(page, 320, 105);
  await waitFor(page, (s) => s.board && s.board.flat().every((d) => d >= 1), 'a board dealt');
  await sleep(1500);
  await clickScreen(page, 320, 240);
  await waitFor(page, (s) => s.startTicks > 0, 'the clock started');
  await sleep(1500);
  const loop = await measure(page, cdp, 'play loop');
  await context.close();
  return [title, loop];
}

const servers = [];
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: launchArgs });
try {
  for (const site of sites) servers.push(await serve(site));
  const all = sites.map(() => []);
  for (let round = 0; round < rounds; round++) {
    for (let i = 0; i < sites.length; i++) {
      const results = await once(browser, servers[i].address, sizes[i]);
      all[i].push(...results);
      for (const r of results) {
        console.log(`${names[i]} round ${round + 1} ${r.what}: ` +
          `busy ${r.busy.toFixed(1)} % (script ${r.script.toFixed(1)} %; renderer main thread ${r.renderer.toFixed(1)} %), pace ${r.pace.toFixed(3)}, ${r.fps.toFixed(1)} frames/s`);
        if (r.selfTimes) console.log('  self ms per s: ' + r.selfTimes.map(([n, ms]) => `${n} ${ms.toFixed(2)}`).join(', '));
        if (r.trace) {
          for (const [name, { count, ms }] of r.trace.rows) {
            console.log(`  ${name.padEnd(64)} ${(count / r.trace.span).toFixed(1).padStart(6)}/s ${(ms / r.trace.span).toFixed(2).padStart(7)} ms/s`);
          }
        }
      }
    }
  }
  console.log('medians:');
  for (let i = 0; i < sites.length; i++) {
    for (const what of ['title', 'play loop']) {
      const of = all[i].filter((r) => r.what === what);
      const median = (key) => {
        const v = of.map((r) => r[key]).sort((a, b) => a - b);
        return v[Math.floor(v.length / 2)];
      };
      console.log(`  ${names[i]} ${what}: busy ${median('busy').toFixed(1)} %, pace ${median('pace').toFixed(3)}, ` +
        `${median('fps').toFixed(1)} frames/s (busy ${of.map((r) => r.busy.toFixed(1)).join(' ')})`);
    }
  }
} finally {
  await browser.close();
  for (const { server } of servers) server.kill();
}
