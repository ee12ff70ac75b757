// The web page's pacing and cost in headless chromium, reported, not
// asserted: how long the page takes from opening to its first frame, how
// closely the captures keep to 70 a second over the run, and the main
// thread's time per frame, beside a floor page that does nothing but put
// a whole 1024x768 image on its canvas at every frame callback.
//
//   node bench/web_pacing.mjs --html PAGE.html [--chromium PATH] [--seconds 10]
//
// Make PAGE.html with marquee-tool build SHOW --html PAGE.html;
// playwright-core comes from `npm ci` in web/.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../web/package.json'));
const { chromium } = require('playwright-core');

const options = { chromium: '/usr/bin/chromium', seconds: '10' };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
if (!options.html || !fs.existsSync(options.html)) {
  console.error('usage: node bench/web_pacing.mjs --html PAGE.html [--chromium PATH] [--seconds 10]');
  process.exit(2);
}
const seconds = Number(options.seconds);
const url = pathToFileURL(path.resolve(options.html)).href;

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
let floorShare = 0;
{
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
  const elapsedS = (after.now - before.now) / 1000;
  floorShare = (taskAfter - taskBefore) / elapsedS;
  console.log(`floor page:                     ${after.callbacks - before.callbacks} frame callbacks, ` +
              `${(floorShare * 100).toFixed(1)} % of one core`);
  await page.close();
}

// Real time at a 1024x768 canvas.
{
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url);
  await poll(page, () => window.marqueeStats.readyMs > 0);
  await page.keyboard.press('Space');
  await poll(page, () => window.marqueeStats.draws > 0);
  const before = await page.evaluate(() => ({ ...window.marqueeStats, now: performance.now() }));
  const taskBefore = await metric(cdp, 'TaskDuration');
  await sleep(seconds * 1000);
  const after = await page.evaluate(() => ({ ...window.marqueeStats, now: performance.now() }));
  const taskAfter = await metric(cdp, 'TaskDuration');
  const elapsedS = (after.now - before.now) / 1000;
  const captures = after.captures - before.captures;
  const callbacks = after.callbacks - before.callbacks;
  const draws = after.draws - before.draws;
  // Where the virtual clock stands against where 70 a second puts it.
  const aheadFrames = after.captures - (after.now - after.startMs) * 0.07;
  console.log(`first frame after the start:    ${(after.firstFrameMs - after.startMs).toFixed(1)} ms`);
  console.log(`run:                            ${elapsedS.toFixed(2)} s, ${captures} captures ` +
              `(${(captures / elapsedS).toFixed(2)} a second), ${callbacks} frame callbacks, ${draws} draws`);
  const draws_ = Math.max(1, draws);
  console.log(`put per draw:                   ${((after.bands - before.bands) / draws_).toFixed(2)} bands, ` +
              `${((after.pixelsPut - before.pixelsPut) / draws_ / 1024).toFixed(1)} Ki pixels`);
  console.log(`clock against 70 a second:      ${aheadFrames.toFixed(2)} frames, ${after.rebases} rebases`);
  console.log(`page's own time per callback:   ${((after.busyMs - before.busyMs) / callbacks).toFixed(3)} ms`);
  const share = (taskAfter - taskBefore) / elapsedS;
  console.log(`main thread per capture:        ${(((taskAfter - taskBefore) * 1000) / captures).toFixed(3)} ms ` +
              `(${(share * 100).toFixed(1)} % of one core)`);
  console.log(`against the floor page:         ${(share / floorShare).toFixed(2)}x`);
  await page.close();
}

await browser.close();
