// The page as the tools people check pages with see it, in Debian's Chromium:
// axe-core finds no violation at the title, in play, at the pause question
// and with the controls open, in a desktop window and on a phone; Lighthouse
// scores accessibility, best practices and SEO 100 on its mobile and desktop
// presets. The scores and Lighthouse's Cumulative Layout Shift are printed as
// figures.
//
//   ZIFRON_SITE=build-web/wasm/site node --test web/test/audit.test.mjs
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  asRoot, chromiumPath, openPage, site, siteInChromium, titleDrawn, waitForState,
} from '../test_support/pages.mjs';
import { press } from '../test_support/play.mjs';
import { AxeBuilder } from '@axe-core/playwright';
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import * as chromeLauncher from 'chrome-launcher';

const shots = path.resolve(process.env.ZIFRON_SHOTS || path.join(site, '../screenshots'));
mkdirSync(shots, { recursive: true });

const served = siteInChromium();
const figures = [];

function figure(name, value, unit = '') {
  figures.push(`${name}: ${value} ${unit}`.trim());
  console.log(`figure: ${name}: ${value} ${unit}`.trim());
}

after(() => {
  if (figures.length) console.log('figures:\n  ' + figures.join('\n  '));
});

// --- driving the page as far as each view

// A press the program may not be ready for yet (it reads no button while it
// draws) is pressed again until it counts.
async function pressUntil(page, touch, x, y, done, what) {
  for (let tries = 0; ; tries++) {
    await press(page, touch, x, y);
    try {
      await page.waitForFunction(done, null, { timeout: 1500 });
      return;
    } catch (error) {
      if (tries === 10) throw new Error(`${what}: ${error.message}`);
    }
  }
}

// Every violation with the elements it was found on, one a line.
function violations(results) {
  return results.violations.map((v) => [`${v.id} (${v.impact}): ${v.help}`,
    ...v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`)].join('\n    '));
}

async function axe(page) {
  // Target size is a WCAG 2.2 rule that axe leaves off unless asked.
  const results = await new AxeBuilder({ page }).options({ rules: { 'target-size': { enabled: true } } }).analyze();
  return violations(results);
}

const DEVICES = [
  { name: 'desktop 1280 x 900', touch: false, options: { viewport: { width: 1280, height: 900 } } },
  {
    name: 'phone 390 x 844', touch: true,
    options: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true },
  },
];

for (const device of DEVICES) {
  test(`axe: no violation at the title, in play, at the pause question and with the controls open (${device.name})`,
    async () => {
      const context = await served.browser.newContext(device.options);
      const page = await openPage(context, served.address);
      const shot = (view) =>
        page.screenshot({ path: path.join(shots, `audit-${device.touch ? 'phone' : 'desktop'}-${view}.png`) });

      // What axe finds in each view, all told at the end.
      const found = {};
      await titleDrawn(page);
      found.title = await axe(page);

      await pressUntil(page, device.touch, 320, 105, () => zifron.state().board.flat().every((d) => d >= 1),
        'a board dealt');
      await waitForState(page, (s) => s.pointer[0] === 1 && s.pointer[1] === 1, 'the start prompt');
      await pressUntil(page, device.touch, 320, 240, () => zifron.state().startTicks > 0, 'the clock started');
      found.play = await axe(page);
      await shot('play');

      // The pause question waits for a key; a touch player gets the strip for it.
      await pressUntil(page, device.touch, 590, 454, () => zifron.keys().wanted, 'the pause question');
      if (device.touch) await page.locator('#strip').waitFor({ state: 'visible' });
      found.pause = await axe(page);
      await shot('pause');

      // A small screen folds the controls into the corner button.
      if (await page.locator('#menu').isVisible()) {
        await page.locator('#menu').click();
        await page.locator('#bar').waitFor({ state: 'visible' });
      }
      for (const which of ['#history-box', '#console-box']) {
        await page.locator(`${which} summary`).click();
        assert.ok(await page.locator(which).evaluate((box) => box.open), `${which} opened`);
      }
      found.controls = await axe(page);
      await shot('controls');
      assert.deepEqual(found, { title: [], play: [], pause: [], controls: [] });
      assert.deepEqual(page.errors, []);
      await context.close();
    });
}

// --- Lighthouse, one run per preset, unthrottled: what it scores does not
// depend on the network's or the CPU's speed, only its timings would.

const CATEGORIES = ['accessibility', 'best-practices', 'seo'];

// The audits that cost a category its points, with what they found.
function failing(lhr, category) {
  return lhr.categories[category].auditRefs
    .filter((ref) => ref.weight > 0)
    .map((ref) => lhr.audits[ref.id])
    .filter((audit) => audit.score !== null && audit.score < 1)
    .map((audit) => {
      const items = (audit.details && audit.details.items) || [];
      const where = items.slice(0, 5).map((item) => (item.node && item.node.selector) || item.url || item.description
        || JSON.stringify(item).slice(0, 120));
      return `${audit.id}: ${audit.title}${where.length ? ' [' + where.join('; ') + ']' : ''}`;
    });
}

for (const preset of ['mobile', 'desktop']) {
  test(`Lighthouse ${preset} preset: accessibility, best practices and SEO 100, no layout shift`, async () => {
    const chrome = await chromeLauncher.launch({
      chromePath: chromiumPath(),
      chromeFlags: ['--headless', '--disable-gpu', ...(asRoot ? ['--no-sandbox'] : [])],
    });
    let lhr;
    try {
      const flags = {
        port: chrome.port, output: 'json', logLevel: 'error', throttlingMethod: 'provided',
        onlyCategories: CATEGORIES, onlyAudits: ['cumulative-layout-shift'],
      };
      ({ lhr } = await lighthouse(served.address, flags, preset === 'desktop' ? desktopConfig : undefined));
    } finally {
      await chrome.kill();
    }
    assert.equal(lhr.runtimeError, undefined, JSON.stringify(lhr.runtimeError));
    const shift = lhr.audits['cumulative-layout-shift'].numericValue;
    for (const category of CATEGORIES) {
      const { title, score } = lhr.categories[category];
      figure(`Lighthouse ${preset}: ${title}`, Math.round(score * 100));
    }
    figure(`Lighthouse ${preset}: Cumulative Layout Shift`, shift.toFixed(2));
    assert.deepEqual(Object.fromEntries(CATEGORIES.map((category) => [category, failing(lhr, category)])),
      Object.fromEntries(CATEGORIES.map((category) => [category, []])));
    assert.ok(shift < 0.005, `no layout shift: ${shift}`);
  });
}
