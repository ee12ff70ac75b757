// The web page's pacing and cost in headless chromium, reported, not
// asserted: how long the page takes from opening to its first frame, how
// closely the captures keep to 70 a second over the run, and the main
// thread's time per frame, beside a floor page that does nothing but put
// a whole 1024x768 image on its canvas at every frame callback, round by
// round; with --against, another page (an older build's) in every round
// too, for the ratio of the two.
//
//   node bench/web_pacing.mjs --html PAGE.html [--against OTHER.html]
//                             [--chromium PATH] [--seconds 10] [--rounds 3]
//
// Make PAGE.html with marquee-tool build SHOW --html PAGE.html;
// playwright-core comes from `npm ci` in web/.
import fs from 'node:fs';
import os from 'node:os';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../web/package.json'));
const { chromium } = require('playwright-core');

const options = { chromium: '/usr/bin/chromium', seconds: '10', rounds: '3' };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
if (!options.html || !fs.existsSync(options.html)) {
  console.error('usage: node bench/web_pacing.mjs --html PAGE.html [--against OTHER.html] [--chromium PATH] ' +
                '[--seconds 10] [--rounds 3]');
  process.exit(2);
}
if (options.against && !fs.existsSync(options.against)) {
  console.error(`web_pacing: --against ${options.against}: no such page`);
  process.exit(2);
}
const seconds = Number(options.seconds);
const rounds = Math.max(1, Math.floor(Number(options.rounds)) || 1);
const url = pathToFileURL(path.resolve(options.html)).href;
const againstUrl = options.against ? pathToFileURL(path.resolve(options.against)).href : '';

const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--no-first-run', '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: options.chromium, args });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function poll(page, fn) {
  while (!(await page.evaluate(fn))) await sleep(5);
}

// Opening to the first frame: the test mode draws capture 1 as soon as the
// player is ready, so its first frame time is the page's own start-up.
{
  const page = await browser.newPage({ viewport: { width: 800, height: 600 }, deviceScaleFactor: 1 });
  await page.goto(url + '#test&frames=1');
  await poll(page, () => !!window.marqueeTest);
  const s = await page.evaluate(() => window.marqueeStats);
  console.log(`size of the page:               ${(fs.statSync(options.html).size / 1024).toFixed(1)} KiB`);
  console.log(`opening to ready:               ${s.readyMs.toFixed(1)} ms`);
  console.log(`opening to the first frame:     ${s.firstFrameMs.toFixed(1)} ms`);
  await page.close();
}

// The main thread's time over a run, as a share of one core.
const metric = async (cdp, name) =>
  (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;

// The floor: a plain full-frame putImageData page at the same canvas size,
// one byte of the image changed each callback so that every put is new.
const floorHtml = `<!doctype html><canvas id="c" width="1024" height="768"></canvas><script>
const context = document.getElementById('c').getContext('2d', { alpha: false });
const image = new ImageData(1024, 768);
image.data.fill(255);
window.floorCallbacks = 0;
function onFrame() {
  image.data[(window.floorCallbacks * 4) % image.data.length] ^= 0x55;
  context.putImageData(image, 0, 0);
  ++window.floorCallbacks;
  requestAnimationFrame(onFrame);
}
requestAnimationFrame(onFrame);
</script>`;
// The floor's main thread over one run, as a share of one core.
async function floorRun() {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.setContent(floorHtml);
  await poll(page, () => window.floorCallbacks > 10);
  const before = await page.evaluate(() => ({ callbacks: window.floorCallbacks, now: performance.now() }));
  const taskBefore = await metric(cdp, 'TaskDuration');
  await sleep(seconds * 1000);
  const after = await page.evaluate(() => ({ callbacks: window.floorCallbacks, now: performance.now() }));
  const taskAfter = await metric(cdp, 'TaskDuration');
  await page.close();
  return { share: (taskAfter - taskBefore) / ((after.now - before.now) / 1000),
           callbacks: after.callbacks - before.callbacks };
}

// A page's run in real time at a 1024x768 canvas: its figures, and its
// main thread as a share of one core.
async function pageRun(pageUrl) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(pageUrl);
  await poll(page, () => window.marqueeStats.readyMs > 0);
  await page.keyboard.press('Space');
  await poll(page, () => window.marqueeStats.draws > 0);
  const before = await page.evaluate(() => ({ ...window.marqueeStats, now: performance.now() }));
  const taskBefore = await metric(cdp, 'TaskDuration');
  await sleep(seconds * 1000);
  const after = await page.evaluate(() => ({ ...window.marqueeStats, now: performance.now() }));
  const taskAfter = await metric(cdp, 'TaskDuration');
  await page.close();
  const elapsedS = (after.now - before.now) / 1000;
  const captures = after.captures - before.captures;
  const callbacks = after.callbacks - before.callbacks;
  const draws = Math.max(1, after.draws - before.draws);
  return {
    elapsedS, captures, callbacks, draws: after.draws - before.draws,
    firstFrameMs: after.firstFrameMs - after.startMs,
    // Where the virtual clock stands against where 70 a second puts it.
    aheadFrames: after.captures - (after.now - after.startMs) * 0.07,
    rebases: after.rebases,
    bandsPerDraw: (after.bands - before.bands) / draws,
    pixelsPerDraw: (after.pixelsPut - before.pixelsPut) / draws,
    ownMs: (after.busyMs - before.busyMs) / callbacks,
    perCaptureMs: ((taskAfter - taskBefore) * 1000) / captures,
    share: (taskAfter - taskBefore) / elapsedS,
  };
}

const spread = (values) => {
  const v = [...values].sort((a, b) => a - b);
  const mid = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return `${v[0].toFixed(2)} / ${mid.toFixed(2)} / ${v[v.length - 1].toFixed(2)}`;
};

// Each round runs the floor, the page and the other page in turn, so that
// a change in the machine's load falls on all of them.
const ratios = [], againstRatios = [];
for (let round = 1; round <= rounds; ++round) {
  const floor = await floorRun();
  const r = await pageRun(url);
  const line = `round ${round}: floor ${(floor.share * 100).toFixed(1)} % of one core ` +
               `(${floor.callbacks} callbacks); page ${(r.share * 100).toFixed(1)} %, ` +
               `${(r.captures / r.elapsedS).toFixed(2)} captures a second, ` +
               `${r.bandsPerDraw.toFixed(2)} bands and ${(r.pixelsPerDraw / 1024).toFixed(1)} Ki pixels a draw, ` +
               `own ${r.ownMs.toFixed(3)} ms a callback, ${r.perCaptureMs.toFixed(3)} ms a capture, ` +
               `clock ${r.aheadFrames.toFixed(2)} frames, ${r.rebases} rebases`;
  ratios.push(r.share / floor.share);
  if (againstUrl) {
    const o = await pageRun(againstUrl);
    againstRatios.push(o.share / r.share);
    console.log(`${line}; other page ${(o.share * 100).toFixed(1)} %`);
  } else {
    console.log(line);
  }
  if (round === 1) console.log(`first frame after the start:    ${r.firstFrameMs.toFixed(1)} ms`);
}
console.log(`against the floor page (least / median / most of ${rounds} rounds): ${spread(ratios)}`);
if (againstUrl)
  console.log(`the other page over this one (least / median / most): ${spread(againstRatios)}`);
console.log(`load average at the end:        ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

await browser.close();
