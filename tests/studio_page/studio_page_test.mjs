// The studio end to end, as a person uses it: marquee-tool studio on a
// copy of an example, its page in headless chromium. A character the show
// cannot draw is underlined where it was typed, by check's diagnostic from
// the server; fixing it rebuilds the show and the canvas shows the new
// presentation at the frame the preview had reached, pixel for pixel as
// render draws it; dragging a cycle range and a band edge rewrites those
// keys of show.toml on disk and nothing else; a dropped picture lands in
// the picture file; the page written by the share button is byte for byte
// what build --html writes. No request leaves the studio's origin and the
// page logs no error.
//
//   node studio_page_test.mjs --tool marquee-tool --chromium PATH
//        --example DIR --picture PNG --work DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as d from './studio_driver.mjs';

const options = d.parseOptions(['tool', 'chromium', 'example', 'picture', 'work']);
const failures = [];
function check(condition, what) {
  if (!condition) {
    failures.push(what);
    console.error('FAIL: ' + what);
  }
  return condition;
}

const name = path.basename(options.example);
const dir = d.copyFolder(options.example, options.work, name);
const file = (n) => path.join(dir, n);
const original = { toml: fs.readFileSync(file('show.toml'), 'utf8'), script: fs.readFileSync(file('script.txt'), 'utf8') };
const studio = await d.startStudio(options.tool, dir);
const browser = await d.launch(options.chromium);
const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
page.on('console', (m) => {
  // The browser logs every 4xx answer; a 409 for a stale edit is expected.
  if (m.type() === 'error' && !/status of 409/.test(m.text())) check(false, `console error: ${m.text().slice(0, 300)}`);
});
page.on('pageerror', (e) => check(false, `page error: ${e.message}`));
page.on('request', (r) => {
  const url = r.url();
  check(url.startsWith(studio.origin + '/') || url.startsWith('data:'), `a request for ${url.slice(0, 120)}`);
});

try {
  await page.goto(studio.url);
  await d.waitFor(page, () => window.studioStats.ready && window.studioStats.swapGeneration >= 0, null, 60000,
                  'the studio to show the folder and play the show');
  const tabs = await page.$$eval('#tabs button', (b) => b.map((x) => x.textContent));
  check(['script.txt', 'tune.txt', 'show.toml'].every((t) => tabs.includes(t)), `the tabs are ${tabs}`);
  // The preview plays into the main loop before the edit.
  await d.waitFor(page, () => { const s = window.studioSnapshot(); return s.mainLoop > 0 && s.frame > s.mainLoop + 70; },
                  null, 60000, 'the preview to reach its main loop');

  // 1. A character with no code-page-437 byte, typed at line 2, column 5.
  const before = await page.evaluate(() => window.studioStats.diagnosticsGeneration);
  await d.placeCursor(page, 2, 5);
  await page.keyboard.type('€');
  const line2 = original.script.split('\n')[1];
  await d.waitFor(page, (g) => window.studioStats.diagnosticsGeneration > g &&
                  [...document.querySelectorAll('#diagnostics li')].some((li) => li.textContent.startsWith('script.txt:2:5: error')),
                  before, 60000, "check's diagnostic for line 2, column 5");
  const underlined = await page.evaluate(() => {
    const lines = [...document.querySelectorAll('#editor .cm-line')];
    return [...document.querySelectorAll('#editor .cm-lintRange-error')].map((s) => ({
      text: s.textContent, line: lines.indexOf(s.closest('.cm-line')) + 1,
      before: s.closest('.cm-line').textContent.indexOf(s.textContent) }));
  });
  check(underlined.some((u) => u.text === '€' && u.line === 2 && u.before === 4),
        `the error is underlined at ${JSON.stringify(underlined)}, not under the € at 2:5`);
  check(await page.$('#editor .cm-gutter-lint .cm-lint-marker-error') !== null, 'no error marker in the lint gutter');
  check((await page.textContent('#build')).startsWith('not built'), 'the page does not say the edit did not build');
  await d.waitForFile(file('script.txt'), (b) => b.toString().split('\n')[1] === line2.slice(0, 4) + '€' + line2.slice(4),
                      30000, 'the edit on disk');
  check((await page.textContent('#saved')) === 'saved', 'not shown as saved once the server took the edit');

  // 2. The fix: the € becomes text the show draws, and the rebuilt show
  // goes on from the frame the preview showed.
  const swapped = await page.evaluate(() => window.studioStats.swapGeneration);
  const shownBefore = await page.evaluate(() => window.studioSnapshot().frame);
  await page.keyboard.press('Backspace');
  await page.keyboard.type('MOLTEN ');
  await d.waitFor(page, (g) => window.studioStats.swapGeneration > g && window.studioStats.built === true,
                  swapped, 60000, 'the fixed show in the preview');
  check(!(await page.$('#editor .cm-lintRange-error')), 'an error is still underlined after the fix');
  const now = await d.previewNow(page);
  check(now.frame >= shownBefore, `the rebuilt show started at frame ${now.frame}, before the ${shownBefore} shown`);
  const mqp = path.join(options.work, 'fixed.mqp');
  fs.writeFileSync(mqp, await d.fetchPresentation(studio));
  execFileSync(options.tool, ['build', dir, '-o', path.join(options.work, 'built.mqp')]);
  check(fs.readFileSync(mqp).equals(fs.readFileSync(path.join(options.work, 'built.mqp'))),
        "the studio's presentation is not build's");
  const want = d.renderFrame(options.tool, mqp, now.frame, options.work);
  check(want.mode === 0x13 && now.mode === 0x13, `frame ${now.frame} is not in mode 13h`);
  check(Buffer.from(now.body).equals(want.body), `the preview's frame ${now.frame} is not render's`);
  const differs = d.canvasDiffers(now, want.body);
  check(!differs, `the canvas at frame ${now.frame}: ${differs}`);
  console.log(`the fix shows at frame ${now.frame} (from ${shownBefore}), canvas ${now.width}x${now.height} as render's`);

  // 3. A cycle range's last entry dragged on the strip: the show's slots
  // came from the picture, so show.toml gets them as [[cycle]] tables.
  const bar = await page.$('#strip-bars .bar');
  const end = await (await bar.$('.end.last')).boundingBox();
  const strip = await page.$eval('#strip-bars', (e) => { const r = e.getBoundingClientRect(); return { x: r.x, w: r.width }; });
  const slot = Number(await bar.getAttribute('data-slot'));
  const target = 140;
  await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2);
  await page.mouse.down();
  await page.mouse.move(strip.x + ((target + 0.5) * strip.w) / 256, end.y + end.height / 2, { steps: 5 });
  await page.mouse.up();
  const toml1 = (await d.waitForFile(file('show.toml'), (b) => /^\[\[cycle\]\]$/m.test(b.toString()), 30000,
                                     'show.toml with the dragged cycle')).toString();
  // The tables written, one a slot the picture gave, the dragged one among them.
  const cycle = toml1.split(/^\[\[cycle\]\]$/m).slice(1).find((t) => new RegExp(`^slot = ${slot}$`, 'm').test(t)) || '';
  check(/^last = 140$/m.test(cycle),
        `the dragged cycle is written as ${JSON.stringify(cycle)}`);
  check(toml1.startsWith(original.toml.trimEnd()), 'the drag changed show.toml before its new tables');

  // 4. The band's right edge dragged to column 200.
  const right = await (await page.$('#band-right')).boundingBox();
  const screen = await (await page.$('#screen')).boundingBox();
  await page.mouse.move(right.x + right.width / 2, right.y + right.height / 2);
  await page.mouse.down();
  await page.mouse.move(screen.x + (200 * screen.width) / 320, right.y + right.height / 2, { steps: 5 });
  await page.mouse.up();
  const toml2 = (await d.waitForFile(file('show.toml'), (b) => /^right = 200$/m.test(b.toString()), 30000,
                                     'show.toml with the band edge')).toString();
  check(toml2.replace(/^right = 200$/m, 'right = 320') === toml1,
        `the band drag changed more than its key: ${JSON.stringify(toml1)} became ${JSON.stringify(toml2)}`);
  check(toml2.includes('left = 0                    # text shows across the whole width'), 'a comment was lost');

  // 5. A picture dropped on the preview: the PNG goes to the picture file.
  const png = fs.readFileSync(options.picture);
  const built = await page.evaluate(() => window.studioStats.swapGeneration);
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'new.png', { type: 'image/png' }));
    document.getElementById('preview').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Array.from(png));
  await d.waitForFile(file('picture.png'), (b) => b.equals(png), 30000, 'the dropped picture on disk');
  await d.waitFor(page, (g) => window.studioStats.swapGeneration > g, built, 60000, 'the show with the new picture');

  // Any other image, dropped on the palette strip, is made into the
  // picture by the server: a 640x400 BMP of our own, bands of colour.
  const bmp = (() => {
    const w = 640, h = 400, row = w * 3;
    const b = Buffer.alloc(54 + row * h);
    b.write('BM', 0, 'latin1');
    b.writeUInt32LE(b.length, 2);
    b.writeUInt32LE(54, 10);
    b.writeUInt32LE(40, 14);
    b.writeInt32LE(w, 18);
    b.writeInt32LE(h, 22);
    b.writeUInt16LE(1, 26);
    b.writeUInt16LE(24, 28);
    b.writeUInt32LE(row * h, 34);
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const at = 54 + y * row + x * 3;
        b[at] = (x >> 5) * 12;
        b[at + 1] = (y >> 5) * 18;
        b[at + 2] = 200;
      }
    }
    return b;
  })();
  const built2 = await page.evaluate(() => window.studioStats.swapGeneration);
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'bands.bmp', { type: 'image/bmp' }));
    document.getElementById('strip-box').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Array.from(bmp));
  await d.waitForFile(file('picture.png'), (b) => !b.equals(png) && b.subarray(1, 4).toString() === 'PNG', 60000,
                      'the converted picture on disk');
  await d.waitFor(page, (g) => window.studioStats.swapGeneration > g && window.studioStats.built === true, built2, 60000,
                  'the show with the converted picture');

  // A file saved by another program while the page holds no edit of it:
  // the page shows the new text.
  const elsewhere = original.script.replace('LAVA FALLS', 'LAVA RIVER');
  fs.writeFileSync(file('script.txt'), elsewhere);
  await d.waitFor(page, () => document.querySelector('#editor .cm-content').innerText.includes('LAVA RIVER'), null, 30000,
                  "another program's save in the editor");
  check((await page.textContent('#saved')) === 'saved', 'a reload from disk is shown as an unsaved edit');

  // 6. tune.txt changed behind the page's back (by another client of the
  // API, so the page hears of no change), then edited in the page: the
  // stale edit is refused with nothing written, the page keeps its text and
  // offers to overwrite or to reload from disk.
  await page.click('#tabs button[data-name="tune.txt"]');
  for (const choice of ['overwrite', 'reload']) {
    const r = await fetch(studio.url + 'api/file?name=tune.txt');
    const theirs = `T140 L8 CDEFG ' written elsewhere for ${choice}\n`;
    const put = await fetch(studio.url + `api/file?name=tune.txt&version=${r.headers.get('X-Version')}`,
                            { method: 'PUT', body: theirs });
    check(put.status === 200, `the other client's write: ${put.status}`);
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type("' mine\n");
    await d.waitFor(page, () => !document.getElementById('conflict-bar').hidden, null, 30000, 'the conflict bar');
    const mine = await page.evaluate(() => document.querySelector('#editor .cm-content').innerText);
    check(fs.readFileSync(file('tune.txt'), 'utf8') === theirs, `${choice}: the stale edit was written over the file`);
    check(mine.startsWith("' mine"), `${choice}: the page lost the edit: ${JSON.stringify(mine.slice(0, 40))}`);
    check((await page.textContent('#saved')).startsWith('not saved'), `${choice}: the page says ${await page.textContent('#saved')}`);
    await page.click('#' + choice);
    if (choice === 'overwrite') {
      await d.waitForFile(file('tune.txt'), (b) => b.toString().startsWith("' mine\n" + theirs.slice(0, 4)) ||
                          b.toString().startsWith("' mine\n"), 30000, 'the overwrite on disk');
    } else {
      await d.waitFor(page, (t) => document.querySelector('#editor .cm-content').innerText.trim() === t.trim(),
                      theirs, 30000, 'the text from disk in the editor');
    }
    await d.waitFor(page, () => document.getElementById('saved').textContent === 'saved' &&
                    document.getElementById('conflict-bar').hidden, null, 30000, `${choice}: saved again`);
  }

  // 7. The tune alone, and back to the show where it was.
  const atTune = await page.evaluate(() => window.studioSnapshot().frame);
  await page.click('#play-tune');
  await d.waitFor(page, () => { const s = window.studioSnapshot(); return s.tune && s.frame > 35; }, null, 30000,
                  'the tune playing alone');
  // An edit of the tune while it plays plays the new tune from the top.
  const heard = await page.evaluate(() => ({ g: window.studioStats.swapGeneration, frame: window.studioSnapshot().frame }));
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' C');
  await d.waitFor(page, (h) => { const s = window.studioSnapshot();
    return window.studioStats.swapGeneration > h.g && s.tune && s.frame < h.frame; }, heard, 30000, 'the edited tune from the top');
  await page.click('#play-tune');
  await d.waitFor(page, (f) => { const s = window.studioSnapshot(); return !s.tune && s.frame >= f; }, atTune, 30000,
                  'the show back from the tune');

  // 8. The page written by the share button, against build --html.
  await page.click('#shares button[data-kind="html"]');
  const job = await d.waitFor(page, () => Object.values(window.studioStats.exports).find((j) => j.kind === 'html' &&
                                (j.state === 'done' || j.state === 'error')), null, 120000, 'the page export')
    .catch(async (e) => { throw new Error(e.message + ': ' + JSON.stringify(await page.evaluate(() => window.studioStats))); });
  if (check(job.state === 'done', `the page export failed: ${job.error}`)) {
    const reference = path.join(options.work, 'reference.html');
    execFileSync(options.tool, ['build', dir, '--html', reference]);
    check(fs.readFileSync(job.path).equals(fs.readFileSync(reference)),
          `${job.path} differs from build --html of the same folder`);
  }
  check((await page.textContent('#saved')) === 'saved', 'the page ends with edits not saved');
} catch (e) {
  check(false, e.stack || String(e));
}
await browser.close();
const code = await studio.stop();
check(code === 0, `the studio ended with ${code} on Ctrl+C: ${studio.stderr()}`);
if (failures.length) {
  console.error(`studio_page_test: ${failures.length} failures`);
  process.exit(1);
}
console.log('studio_page_test: all passed');
