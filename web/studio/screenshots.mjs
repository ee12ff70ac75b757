// The screenshots of docs/studio.md, taken from the studio at work on a
// copy of an example: the editor with a character the show cannot draw
// underlined beside the running show, a cycle range being dragged on the
// palette strip, and the web page written by its button. 1280x800,
// reduced to 256 colours to stay small.
//
//   node web/studio/screenshots.mjs [--tool build/default/apps/marquee-tool]
//        [--chromium /usr/bin/chromium] [--out docs]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as d from '../../tests/studio_page/studio_driver.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const options = { tool: path.join(root, 'build/default/apps/marquee-tool'), chromium: '/usr/bin/chromium',
                  example: path.join(root, 'examples/lava-falls'), out: path.join(root, 'docs') };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'studio-shots-'));
const dir = d.copyFolder(options.example, work, path.basename(options.example));
const studio = await d.startStudio(options.tool, dir);
const browser = await d.launch(options.chromium);
const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });

// A screenshot reduced to an indexed PNG by ImageMagick where it is there.
async function shot(name) {
  const file = path.join(options.out, name);
  await page.screenshot({ path: file });
  try {
    execFileSync('convert', [file, '-colors', '256', '-define', 'png:compression-level=9', 'PNG8:' + file]);
  } catch (e) {
    console.warn(`${name}: left as a full-colour PNG (${e.message.split('\n')[0]})`);
  }
  console.log(`${file}: ${fs.statSync(file).size} bytes`);
}

try {
  await page.goto(studio.url);
  await d.waitFor(page, () => window.studioStats.ready && window.studioStats.swapGeneration >= 0, null, 60000, 'the studio');
  await d.waitFor(page, () => { const s = window.studioSnapshot(); return s.mainLoop > 0 && s.frame > s.mainLoop + 200; },
                  null, 60000, 'the scroll text on screen');
  await d.placeCursor(page, 2, 5);
  await page.keyboard.type('€');
  await d.waitFor(page, () => [...document.querySelectorAll('#diagnostics li')].some((li) => li.textContent.includes('2:5: error')),
                  null, 30000, 'the diagnostic');
  await page.hover('#editor .cm-lintRange-error');
  await page.waitForTimeout(600);
  await shot('studio-editing.png');

  // The fix, then the web page written beside the folder.
  await page.keyboard.press('Backspace');
  await d.waitFor(page, () => window.studioStats.built === true, null, 30000, 'the fixed show');
  await page.click('#shares button[data-kind="html"]');
  await d.waitFor(page, () => Object.values(window.studioStats.exports).some((j) => j.state === 'done'), null, 60000,
                  'the web page');
  await page.waitForTimeout(300);
  await shot('studio-share.png');

  // A cycle range dragged on the palette strip.
  await page.click('#tabs button[data-name="show.toml"]');
  await page.evaluate(() => { document.getElementById('right').scrollTop = 330; });
  const end = await (await page.$('#strip-bars .bar .end.last')).boundingBox();
  await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2);
  await page.mouse.down();
  await page.mouse.move(end.x + 12, end.y + end.height / 2, { steps: 4 });
  await page.waitForTimeout(300);
  await shot('studio-cycles.png');
  await page.mouse.up();
} finally {
  await browser.close();
  await studio.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
