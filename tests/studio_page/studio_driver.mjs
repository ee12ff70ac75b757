// What the studio's test, benchmark and screenshots share: a studio started
// on a scratch copy of a show folder, its page in headless chromium, and
// ways to wait for the page and to read its editor and canvas.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

export function parseOptions(names) {
  const options = {};
  for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
  for (const name of names) {
    if (!options[name]) {
      console.error(`${path.basename(process.argv[1])}: --${name} is missing`);
      process.exit(2);
    }
  }
  return options;
}

// A fresh copy of `example` at work/name.
export function copyFolder(example, work, name) {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const dir = path.join(work, name);
  fs.cpSync(example, dir, { recursive: true });
  return dir;
}

// marquee-tool studio DIR on a free port: {url, origin, stop()}.
export async function startStudio(tool, dir) {
  const child = spawn(tool, ['studio', dir, '--no-browser', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the studio printed no address: ' + stderr)), 30000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /studio at (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/)/.exec(line);
      if (m) resolve(m[1]);
      else reject(new Error(`the studio's first line is ${JSON.stringify(line)}: ${stderr}`));
    });
    child.once('exit', (code) => reject(new Error(`the studio ended (${code}): ${stderr}`)));
  });
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
      child.kill('SIGINT');
      return ended;
    },
  };
}

export async function launch(chromiumPath) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath, args });
}

// Waits until fn(arg) is true in the page. Playwright's own polling
// evaluates a string, which the page's Content-Security-Policy refuses.
export async function waitFor(page, fn, arg, timeoutMs = 60000, what = String(fn)) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export async function waitForFile(file, test, timeoutMs = 30000, what = file) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    let text = null;
    try {
      text = fs.readFileSync(file);
    } catch (e) {
      // not there yet
    }
    if (text !== null && test(text)) return text;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// render's dump of `mqp` to frame `frames`: the last frame's body.
export function renderFrame(tool, mqp, frames, work) {
  const dump = path.join(work, 'frame.dump');
  execFileSync(tool, ['render', mqp, '--frames', String(frames), '--dump', dump, '-q']);
  const bytes = fs.readFileSync(dump);
  let last = null;
  for (let at = 0; at + 24 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 20);
    last = { number: bytes.readUInt32LE(at + 4), mode: bytes[at + 16], blanked: (bytes[at + 17] & 1) === 1,
             body: bytes.subarray(at + 24, at + 24 + size) };
    at += 24 + size;
  }
  return last;
}

// Puts the editor's cursor before column `column` (1-based, in a line
// without characters beyond the BMP) of line `line` of the file shown, by
// a click on that character, as a person puts it there.
export async function placeCursor(page, line, column) {
  const at = await page.evaluate(([line, column]) => {
    const el = document.querySelectorAll('#editor .cm-line')[line - 1];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let left = column - 1;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (left < node.length) {
        const range = document.createRange();
        range.setStart(node, left);
        range.setEnd(node, left + 1);
        const r = range.getBoundingClientRect();
        return { x: r.left + 1, y: r.top + r.height / 2 };
      }
      left -= node.length;
    }
    return null;
  }, [line, column]);
  if (!at) throw new Error(`the editor has no line ${line}, column ${column}`);
  await page.mouse.click(at.x, at.y);
}

// The preview's frame, its dump body and the canvas, read at one moment.
export async function previewNow(page) {
  return page.evaluate(() => {
    const s = window.studioSnapshot();
    const canvas = document.getElementById('screen');
    const drawn = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { frame: s.frame, mode: s.mode, mainLoop: s.mainLoop, body: Array.from(s.body),
             width: canvas.width, height: canvas.height, canvas: Array.from(drawn) };
  });
}

const dacTo8 = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

// Where the canvas differs from a mode-13h dump body spread over it by
// nearest-neighbour scaling: null when it does not.
export function canvasDiffers(now, body) {
  const W = now.width, H = now.height;
  for (let y = 0; y < H; ++y) {
    const sy = Math.floor((y * 200) / H);
    for (let x = 0; x < W; ++x) {
      const e = body[768 + sy * 320 + Math.floor((x * 320) / W)];
      const d = (y * W + x) * 4;
      const want = [dacTo8(body[3 * e]), dacTo8(body[3 * e + 1]), dacTo8(body[3 * e + 2])];
      if (now.canvas[d] !== want[0] || now.canvas[d + 1] !== want[1] || now.canvas[d + 2] !== want[2]) {
        return `canvas pixel ${x},${y} is ${now.canvas.slice(d, d + 3)}, the frame gives ${want}`;
      }
    }
  }
  return null;
}

export async function fetchPresentation(studio) {
  const r = await fetch(studio.url + 'api/presentation');
  if (!r.ok) throw new Error(`GET presentation: ${r.status}`);
  return Buffer.from(await r.arrayBuffer());
}
