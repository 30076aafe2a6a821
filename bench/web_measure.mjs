// Measures the page's main thread in Debian's Chromium and prints the figures
// (nothing is asserted): busy share of one core idle at the title and in the
// play loop with the pointer still, machine time per real time, frames drawn,
// and with --trace where the main thread's time goes (top-level tasks by kind).
// Builds given together are measured in turns, round after round, so that
// the machine's load falls on all of them alike.
//
//   node bench/web_measure.mjs [--rounds N] [--seconds S] [--trace] [--profile] SITE_DIR...
//
// SITE_DIR is a built site (build-web/wasm/site). Needs web/node_modules
// (npm ci in web/, as scripts/web_test.sh does).
import { spawn, execFileSync } from 'node:child_process';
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
const sites = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--rounds') rounds = Number(args[++i]);
  else if (args[i] === '--seconds') seconds = Number(args[++i]);
  else if (args[i] === '--trace') trace = true;
  else if (args[i] === '--profile') profile = true;
  else sites.push(path.resolve(args[i]));
}
if (!sites.length || !(rounds >= 1) || !(seconds > 0)) {
  console.error('usage: node bench/web_measure.mjs [--rounds N] [--seconds S] [--trace] [--profile] SITE_DIR...');
  process.exit(2);
}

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

// The main thread's top-level tasks, by what they mostly were, over the trace.
function summarize(events) {
  const main = new Set();
  for (const e of events) {
    if (e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain') main.add(`${e.pid}:${e.tid}`);
  }
  const kinds = new Map();
  const counts = new Map();
  const add = (kind, ms) => {
    kinds.set(kind, (kinds.get(kind) || 0) + ms);
    counts.set(kind, (counts.get(kind) || 0) + 1);
  };
  const onMain = events.filter((e) => main.has(`${e.pid}:${e.tid}`) && e.ph === 'X' && e.dur !== undefined);
  const tasks = onMain.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
  let first = Infinity;
  let last = -Infinity;
  for (const t of tasks) {
    first = Math.min(first, t.ts);
    last = Math.max(last, t.ts + t.dur);
  }
  // Each task's time goes to its children by name; the rest is the task's own.
  const children = ['TimerFire', 'FunctionCall', 'EventDispatch', 'Paint', 'UpdateLayoutTree', 'Layout', 'PrePaint',
    'Layerize', 'Commit', 'UpdateLayer', 'ProfileCall', 'V8.GCScavenger', 'MinorGC', 'MajorGC', 'FireAnimationFrame',
    'ParseHTML', 'HitTest', 'ScheduleStyleRecalculation', 'v8.run', 'BeginMainThreadFrame'];
  const sorted = onMain.slice().sort((a, b) => a.ts - b.ts);
  let count = 0;
  for (const t of tasks) {
    count++;
    let inner = 0;
    for (const e of sorted) {
      if (e === t || e.ts < t.ts || e.ts >= t.ts + t.dur) continue;
      if (!children.includes(e.name)) continue;
      // only the outermost named child counts
      const covered = sorted.some((o) => o !== e && o !== t && children.includes(o.name) && o.ts <= e.ts &&
        o.ts + o.dur >= e.ts + e.dur && (o.ts < e.ts || o.dur > e.dur) && o.ts >= t.ts);
      if (covered) continue;
      add(e.name, e.dur / 1000);
      inner += e.dur;
    }
    add('(task itself)', (t.dur - inner) / 1000);
  }
  const span = (last - first) / 1e6;
  return { span, tasksPerSecond: count / span, kinds: [...kinds].sort((a, b) => b[1] - a[1]), counts };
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
  const snap = () => page.evaluate(() => ({ now: performance.now(), t: zifron.state().t, frames: zifron.stats.frames }));
  let events = null;
  if (trace) {
    events = [];
    cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,toplevel,v8.execute,disabled-by-default-devtools.timeline,blink,cc,gpu', transferMode: 'ReportEvents' });
  }
  if (profile) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const m0 = await metric();
  const s0 = await snap();
  await sleep(seconds * 1000);
  const s1 = await snap();
  const m1 = await metric();
  if (trace) {
    const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    await done;
  }
  const wall = (s1.now - s0.now) / 1000;
  let selfTimes = null;
  if (profile) selfTimes = bySelfTime((await cdp.send('Profiler.stop')).profile, wall);
  const result = {
    what,
    busy: (100 * (m1.TaskDuration - m0.TaskDuration)) / wall,
    script: (100 * (m1.ScriptDuration - m0.ScriptDuration)) / wall,
    pace: (s1.t - s0.t) / (s1.now - s0.now),
    fps: (s1.frames - s0.frames) / wall,
  };
  if (events) result.trace = summarize(events);
  if (selfTimes) result.selfTimes = selfTimes;
  if (events && process.env.TRACE_DUMP) (await import('node:fs')).writeFileSync(process.env.TRACE_DUMP + '-' + what.replace(' ', '_') + '.json', JSON.stringify(events));
  return result;
}

async function once(browser, address) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 1200 } });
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
      const results = await once(browser, servers[i].address);
      all[i].push(...results);
      for (const r of results) {
        console.log(`${path.basename(path.dirname(sites[i]))}/${path.basename(sites[i])} round ${round + 1} ${r.what}: ` +
          `busy ${r.busy.toFixed(1)} % (script ${r.script.toFixed(1)} %), pace ${r.pace.toFixed(3)}, ${r.fps.toFixed(1)} frames/s`);
        if (r.selfTimes) console.log('  self ms per s: ' + r.selfTimes.map(([n, ms]) => `${n} ${ms.toFixed(2)}`).join(', '));
        if (r.trace) {
          console.log(`  ${r.trace.tasksPerSecond.toFixed(0)} tasks/s; ms per s: ` +
            r.trace.kinds.slice(0, 8).map(([k, ms]) => `${k} ${(ms / r.trace.span).toFixed(1)} (${(r.trace.counts.get(k) / r.trace.span).toFixed(0)}/s)`).join(', '));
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
      console.log(`  ${sites[i]} ${what}: busy ${median('busy').toFixed(1)} %, pace ${median('pace').toFixed(3)}, ` +
        `${median('fps').toFixed(1)} frames/s (busy ${of.map((r) => r.busy.toFixed(1)).join(' ')})`);
    }
  }
} finally {
  await browser.close();
  for (const { server } of servers) server.kill();
}
