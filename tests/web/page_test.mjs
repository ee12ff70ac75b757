// The web page end to end in headless chromium, opened from a file URL:
// frame N of its test mode equals frame N of render's dump (the frame's
// bytes, and its image through the palette), the canvas equals the frame
// spread by the scaling rule, the speaker log equals render's, a key ends
// the show and the closing line stays; no console errors and no request
// beyond the page's own file and data: URLs.
//
//   node page_test.mjs --tool marquee-tool --chromium PATH --conformance DIR
//        --work DIR
//
// Each page is made as a user makes it: marquee-tool build SHOW.mqp --html.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
for (const name of ['tool', 'chromium', 'conformance', 'work']) {
  if (!options[name]) {
    console.error(`page_test: --${name} is missing`);
    process.exit(2);
  }
}

const failures = [];
function check(condition, what) {
  if (!condition) {
    failures.push(what);
    console.error('FAIL: ' + what);
  }
}

fs.rmSync(options.work, { recursive: true, force: true });
fs.mkdirSync(options.work, { recursive: true });
const work = (name) => path.join(options.work, name);

function makePage(mqp, name) {
  const html = work(name + '.html');
  execFileSync(options.tool, ['build', mqp, '--html', html]);
  return html;
}

// render's frames as [{number, mode, blanked, body}], and its speaker log.
function render(mqp, args, name) {
  const dump = work(name + '.dump');
  const log = work(name + '.speaker');
  const wav = work(name + '.wav');
  execFileSync(options.tool, ['render', mqp, ...args, '--dump', dump, '--speaker-log', log, '--wav', wav]);
  const bytes = fs.readFileSync(dump);
  const frames = [];
  for (let at = 0; at + 24 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 20);
    frames.push({ number: bytes.readUInt32LE(at + 4), mode: bytes[at + 16], blanked: (bytes[at + 17] & 1) === 1,
                  body: bytes.subarray(at + 24, at + 24 + size) });
    at += 24 + size;
  }
  // The samples of the WAV's data chunk.
  const riff = fs.readFileSync(wav);
  let at = 12;
  while (at + 8 <= riff.length && riff.toString('latin1', at, at + 4) !== 'data') at += 8 + riff.readUInt32LE(at + 4);
  const data = riff.subarray(at + 8, at + 8 + riff.readUInt32LE(at + 4));
  const samples = new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
  return { frames, log: fs.readFileSync(log, 'utf8'), samples };
}

const dacTo8 = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

// The page's frame against render's: the same bytes, and in mode 13h the
// image is each pixel's DAC entry (black while the screen is off).
function compareFrame(got, want, label) {
  check(got.frame === want.number, `${label}: the page stopped at frame ${got.frame}, render at ${want.number}`);
  check(got.mode === want.mode && got.blanked === want.blanked,
        `${label}: mode/blanked ${got.mode}/${got.blanked}, render ${want.mode}/${want.blanked}`);
  const body = Buffer.from(got.body);
  if (!body.equals(want.body)) {
    let i = 0;
    while (i < body.length && body[i] === want.body[i]) ++i;
    check(false, `${label}: frame bytes differ from render's at byte ${i} of ${want.body.length}`);
    return;
  }
  if (want.mode !== 0x13) return;
  check(got.width === 320 && got.height === 200, `${label}: image ${got.width}x${got.height}`);
  const dac = want.body.subarray(0, 768);
  const pixels = want.body.subarray(768);
  for (let p = 0; p < 64000; ++p) {
    const e = pixels[p];
    const rgb = want.blanked ? [0, 0, 0] : [dacTo8(dac[3 * e]), dacTo8(dac[3 * e + 1]), dacTo8(dac[3 * e + 2])];
    const at = p * 4;
    if (got.image[at] !== rgb[0] || got.image[at + 1] !== rgb[1] || got.image[at + 2] !== rgb[2]) {
      check(false, `${label}: pixel ${p % 320},${Math.floor(p / 320)} is ` +
                   `${[...got.image.subarray(at, at + 3)]}, the palette gives ${rgb}`);
      return;
    }
  }
}

// The canvas read back, against the frame's image spread by the page's
// scaling rule.
async function compareCanvas(page, label) {
  const result = await page.evaluate(() => {
    const t = window.marqueeTest || window.marqueeSnapshot();
    const canvas = document.getElementById('screen');
    const W = canvas.width, H = canvas.height;
    const drawn = canvas.getContext('2d').getImageData(0, 0, W, H).data;
    for (let y = 0; y < H; ++y) {
      const sy = t.nearestSource(y, H, t.height);
      for (let x = 0; x < W; ++x) {
        const s = (sy * t.width + t.nearestSource(x, W, t.width)) * 4;
        const d = (y * W + x) * 4;
        for (let c = 0; c < 3; ++c) {
          if (drawn[d + c] !== t.image[s + c]) {
            return `canvas pixel ${x},${y} is ${[...drawn.subarray(d, d + 3)]}, the frame gives ` +
                   `${[...t.image.subarray(s, s + 3)]}`;
          }
        }
      }
    }
    return `ok ${W}x${H}`;
  });
  check(result.startsWith('ok'), `${label}: ${result}`);
  return result;
}

const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--no-first-run', '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: options.chromium, args });

// Waits until fn is true in the page. Playwright's own polling evaluates a
// string, which the page's Content-Security-Policy rightly refuses.
async function waitFor(page, fn, timeoutMs = 120000) {
  const until = Date.now() + timeoutMs;
  while (!(await page.evaluate(fn))) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function openPage(html, hash, extra = {}) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 }, deviceScaleFactor: 1, ...extra });
  page.on('console', (m) => {
    if (m.type() === 'error') check(false, `${path.basename(html)}${hash}: console error: ${m.text().slice(0, 300)}`);
  });
  page.on('pageerror', (e) => check(false, `${path.basename(html)}${hash}: page error: ${e.message}`));
  page.on('request', (r) => {
    const url = r.url();
    check(url.startsWith('data:') || url === pathToFileURL(html).href,
          `${path.basename(html)}${hash}: a request for ${url.slice(0, 120)}`);
  });
  await page.goto(pathToFileURL(html).href + hash);
  return page;
}

async function testFrame(html, mqp, frames, keys, name) {
  const hash = `#test&frames=${frames}` + keys.map((k) => `&key-at=${k}`).join('');
  const label = `${name}${hash}`;
  const page = await openPage(html, hash);
  await waitFor(page, () => !!window.marqueeTest);
  const got = await page.evaluate(() => {
    const t = window.marqueeTest;
    return { ...t, body: Array.from(t.body), image: Array.from(t.image), samples: Array.from(t.samples),
             nearestSource: undefined };
  });
  const want = render(mqp, ['--frames', String(frames), ...keys.flatMap((k) => ['--key-at', String(k)])],
                      `${name}-${frames}-${keys.join('-')}`);
  compareFrame(got, want.frames[want.frames.length - 1], label);
  check(got.speakerLog === want.log, `${label}: the speaker log differs from render's ` +
        `(${got.speakerLog.split('\n').length} lines, render ${want.log.split('\n').length})`);
  // The sound the page plays is render's, sample for sample: all of it but
  // the few samples past the last capture that wait for what comes next.
  const lookahead = 16;
  check(got.samples.length <= want.samples.length && got.samples.length + lookahead >= want.samples.length,
        `${label}: ${got.samples.length} samples, render has ${want.samples.length}`);
  const differs = got.samples.findIndex((v, i) => v !== want.samples[i]);
  check(differs < 0, `${label}: sample ${differs} is ${got.samples[differs]}, render's ${want.samples[differs]}`);
  const canvas = await compareCanvas(page, label);
  console.log(`${label}: frame ${got.frame} mode ${got.mode.toString(16)}h, ${got.samples.length} samples, ` +
              `canvas ${canvas}`);
  await page.close();
  return got;
}

const builtinMqp = work('builtin.mqp');
execFileSync(options.tool, ['builtin', builtinMqp]);
const builtinHtml = makePage(builtinMqp, 'builtin');
const tuneMqp = path.join(options.conformance, 'tune_and_music.mqp');
const tuneHtml = makePage(tuneMqp, 'tune_and_music');

// A show with a title and an author: a version-2 file, whose names hold
// what would be markup.
const namedTitle = 'Night <b>Drive</b> & "Co" </title>';
const namedAuthor = "Zoë 'Z' <z@example.org>";
fs.mkdirSync(work('named'), { recursive: true });
fs.writeFileSync(work('named/show.toml'),
                 `[show]\ntitle = ${JSON.stringify(namedTitle)}\nauthor = ${JSON.stringify(namedAuthor)}\n`);
const namedMqp = work('named.mqp');
execFileSync(options.tool, ['build', work('named'), '-o', namedMqp]);
const namedHtml = makePage(namedMqp, 'named');

// Before the start: the page names the show in its title and on the start
// screen, as text, over the show's picture drawn by the scaling rule.
async function checkStartScreen(html, mqp, want) {
  const label = `start screen of ${path.basename(html)}`;
  const page = await openPage(html, '');
  await waitFor(page, () => window.marqueeStats.readyMs > 0);
  const bytes = fs.readFileSync(mqp);
  const picture = Array.from(bytes.subarray(40182, 40182 + 768 + 64000));
  const seen = await page.evaluate((picture) => {
    const canvas = document.getElementById('screen');
    const W = canvas.width, H = canvas.height;
    const drawn = canvas.getContext('2d').getImageData(0, 0, W, H).data;
    const dacTo8 = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    let cover = `ok ${W}x${H}`;
    for (let y = 0; y < H && cover.startsWith('ok'); ++y) {
      const sy = Math.floor((y * 200) / H);
      for (let x = 0; x < W; ++x) {
        const e = picture[768 + sy * 320 + Math.floor((x * 320) / W)];
        const d = (y * W + x) * 4;
        if (drawn[d] !== dacTo8(picture[3 * e]) || drawn[d + 1] !== dacTo8(picture[3 * e + 1]) ||
            drawn[d + 2] !== dacTo8(picture[3 * e + 2])) {
          cover = `canvas pixel ${x},${y} is ${[...drawn.subarray(d, d + 3)]}, the picture's entry ${e}`;
          break;
        }
      }
    }
    return { title: document.title, showTitle: document.getElementById('show-title').textContent,
             showAuthor: document.getElementById('show-author').textContent,
             scripts: document.scripts.length, bold: document.querySelectorAll('#start b').length,
             line: document.getElementById('start').textContent, cover };
  }, picture);
  check(await page.isVisible('#start'), `${label}: no start screen`);
  check(seen.title === want.title, `${label}: the title is ${JSON.stringify(seen.title)}`);
  check(seen.showTitle === want.showTitle && seen.showAuthor === want.showAuthor,
        `${label}: it shows ${JSON.stringify(seen.showTitle)} ${JSON.stringify(seen.showAuthor)}`);
  check(seen.scripts === 4 && seen.bold === 0, `${label}: the names became markup`);
  check(seen.line.includes('click, tap or press a key to start'), `${label}: no start line`);
  check(seen.cover.startsWith('ok'), `${label}: the cover: ${seen.cover}`);
  console.log(`${label}: "${seen.title}", cover ${seen.cover}`);
  await page.close();
}
await checkStartScreen(builtinHtml, builtinMqp, { title: 'Marquee', showTitle: '', showAuthor: '' });
await checkStartScreen(namedHtml, namedMqp, { title: `${namedTitle} by ${namedAuthor}`, showTitle: namedTitle,
                                               showAuthor: `by ${namedAuthor}` });
// The page plays the version-2 file as render does.
for (const [frames, keys] of [[1, []], [200, []], [100000, [300]]])
  await testFrame(namedHtml, namedMqp, frames, keys, 'named');

// The built-in show: the fade-in, the running show, a key, the closing
// transition and the text screen after the end.
for (const [frames, keys] of [[1, []], [40, []], [100, []], [700, []], [420, [400]], [100000, [400]]])
  await testFrame(builtinHtml, builtinMqp, frames, keys, 'builtin');
// A presentation with a tune: its speaker log and frames.
for (const [frames, keys] of [[600, []], [100000, [0]], [100000, [350]]])
  await testFrame(tuneHtml, tuneMqp, frames, keys, 'tune_and_music');

// Played in real time: the start key or click is not a keystroke, the
// page's own keys and clicks never reach the show, a key or a tap ends it
// and the text screen with the closing line stays on the canvas, fitted at
// 4:3 to the window.
async function playInRealTime(how) {
  const label = `real time, ${how.start} then ${how.end}`;
  const page = await openPage(builtinHtml, '', { hasTouch: how.end === 'tap' });
  await waitFor(page, () => window.marqueeStats.readyMs > 0);
  check(await page.isVisible('#start'), `${label}: no start screen`);
  if (how.start === 'key') await page.keyboard.press('Space');
  else await page.mouse.click(400, 300);
  await waitFor(page, () => window.marqueeStats.captures >= 140, 30000);
  check(!(await page.isVisible('#start')), `${label}: the start screen stays`);
  // Mid-run the canvas has had only the changed bands spread onto it.
  await compareCanvas(page, `${label}, while it runs`);
  check(!(await page.evaluate(() => window.marqueeStats.over)), `${label}: the start ended the show`);
  await page.keyboard.press('F11');
  if (how.end === 'tap') await page.tap('#fullscreen');
  else await page.click('#fullscreen');
  await page.keyboard.press('Escape');
  await page.mouse.dblclick(400, 300);
  await page.setViewportSize({ width: 1000, height: 500 });
  await page.waitForTimeout(300);
  check(!(await page.evaluate(() => window.marqueeStats.over)),
        `${label}: F11, Escape, the fullscreen button or a double-click reached the show`);
  if (how.end === 'key') await page.keyboard.press('Enter');
  else await page.touchscreen.tap(500, 250);
  await waitFor(page, () => window.marqueeStats.over, 60000);
  const end = await page.evaluate(() => {
    const t = window.marqueeSnapshot();
    return { ended: t.ended, mode: t.mode, body: Array.from(t.body), width: t.canvasWidth, height: t.canvasHeight };
  });
  check(end.ended && end.mode === 3, `${label}: the show did not end on the text screen (mode ${end.mode})`);
  check(end.width === 666 && end.height === 499, `${label}: a ${end.width}x${end.height} canvas in a 1000x500 window`);
  const mqp = fs.readFileSync(builtinMqp);
  const closing = Buffer.from(mqp.subarray(mqp.length - 64).map((b) => b ^ 0xa7)).toString('latin1').trim();
  let text = '';
  for (let cell = 0; cell < 2000; ++cell) text += String.fromCharCode(end.body[768 + 2 * cell]);
  check(text.includes(closing), `${label}: the closing line "${closing}" is not on the text screen`);
  await compareCanvas(page, `${label}, after the end`);
  const stats = await page.evaluate(() => window.marqueeStats);
  console.log(`${label}: ${stats.captures} captures in ${stats.callbacks} callbacks, ${stats.rebases} rebases, ` +
              `first frame ${(stats.firstFrameMs - stats.startMs).toFixed(1)} ms after the start`);
  await page.close();
}
await playInRealTime({ start: 'key', end: 'key' });
await playInRealTime({ start: 'click', end: 'tap' });

await browser.close();
if (failures.length) {
  console.error(`page_test: ${failures.length} failures`);
  process.exit(1);
}
console.log('page_test: all passed');
