// The studio's latency in headless chromium, reported, not asserted: over
// 50 edits of an example's script (a letter typed, then taken away again),
// the median time from the keystroke to its diagnostics shown in the
// editor (goal: under 100 ms) and to the rebuilt show drawn on the canvas
// at the frame the preview was showing (goal: under 200 ms); and the
// studio page's size (goal: under 1 MB). The edits are typed at the
// preview's frame in the main loop, 50 ms of no typing apart as a person
// pauses, so each one is sent, built and shown on its own.
//
//   node bench/studio_latency.mjs [--tool build/default/apps/marquee-tool]
//        [--chromium /usr/bin/chromium] [--example examples/lava-falls]
//        [--page build/web/web/studio.html] [--edits 50] [--at-frame N]
//        [--work DIR]
//
// --at-frame waits for the preview to reach frame N before the first edit
// (the default: 70 frames into the main loop), for the cost of a preview
// left running longer: the rebuilt show runs that far in virtual time.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as d from '../tests/studio_page/studio_driver.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const options = { tool: path.join(root, 'build/default/apps/marquee-tool'), chromium: '/usr/bin/chromium',
                  example: path.join(root, 'examples/lava-falls'), page: path.join(root, 'build/web/web/studio.html'),
                  edits: '50', 'at-frame': '0', work: path.join(os.tmpdir(), `studio-latency-${process.pid}`) };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
const edits = Number(options.edits);

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const quantile = (v, q) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(q * v.length))];

const dir = d.copyFolder(options.example, options.work, path.basename(options.example));
const studio = await d.startStudio(options.tool, dir);
const browser = await d.launch(options.chromium);
const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
page.on('pageerror', (e) => console.error('page error: ' + e.message));
const toDiagnostics = [], toShow = [], runTo = [], frames = [];
let firstFrame = 0;
try {
  await page.goto(studio.url);
  await d.waitFor(page, () => window.studioStats.ready && window.studioStats.swapGeneration >= 0, null, 60000, 'the studio');
  const atFrame = Number(options['at-frame']);
  await d.waitFor(page, (n) => { const s = window.studioSnapshot(); return s.mainLoop > 0 && s.frame > Math.max(n, s.mainLoop + 70); },
                  atFrame, 60000 + (atFrame * 1000) / 70, 'the preview at its frame');
  await d.placeCursor(page, 2, 5);
  for (let k = 0; k < edits; ++k) {
    const before = await page.evaluate(() => ({ d: window.studioStats.diagnosticsGeneration, s: window.studioStats.swapGeneration,
                                                frame: window.studioSnapshot().frame }));
    if (k === 0) firstFrame = before.frame;
    if (k % 2 === 0) await page.keyboard.type('x');
    else await page.keyboard.press('Backspace');
    const got = await d.waitFor(page, (b) => {
      const s = window.studioStats;
      if (s.diagnosticsGeneration <= b.d || s.swapGeneration <= b.s) return null;
      return { diagnostics: s.diagnosticsMs - s.keyMs, show: s.swapMs - s.keyMs, runTo: window.studioRunToMs(),
               frame: window.studioSnapshot().frame };
    }, before, 30000, `edit ${k} shown`);
    toDiagnostics.push(got.diagnostics);
    toShow.push(got.show);
    runTo.push(got.runTo);
    frames.push(got.frame - before.frame);
    await page.waitForTimeout(60);
  }
} finally {
  await browser.close();
  await studio.stop();
  fs.rmSync(options.work, { recursive: true, force: true });
}
const bytes = fs.statSync(options.page).size;
const ms = (v) => `median ${median(v).toFixed(1)} ms, 90% ${quantile(v, 0.9).toFixed(1)} ms, max ${Math.max(...v).toFixed(1)} ms`;
console.log(`${edits} edits of ${path.basename(options.example)}/script.txt, the first at frame ${firstFrame}:`);
console.log(`  keystroke to diagnostics shown:           ${ms(toDiagnostics)}   (goal < 100 ms)`);
console.log(`  keystroke to the rebuilt show on canvas:  ${ms(toShow)}   (goal < 200 ms)`);
console.log(`  of which the run in virtual time:         ${ms(runTo)}`);
console.log(`  the rebuilt show's frame, from the one shown at the keystroke: median +${median(frames)}`);
console.log(`studio page: ${bytes} bytes (${(bytes / 1048576).toFixed(2)} MB, goal < 1 MB)`);
