// Makes the studio's one page: the page's script bundled by esbuild with
// CodeMirror, the web player's module, its WebAssembly (zlib, base64; the
// page unpacks it with the browser's DecompressionStream) and the audio
// worklet inlined, so that the page loads nothing from the network. The
// code-page-437 table comes from the program's own source.
//
//   node build.mjs --player DIR --cp437 code_page_437.cpp --out studio.html
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
for (const name of ['player', 'cp437', 'out']) {
  if (!options[name]) {
    console.error(`build.mjs: --${name} is missing`);
    process.exit(2);
  }
}

// The 256 code points of the table in code_page_437.cpp, in byte order.
function cp437Table(source) {
  const text = fs.readFileSync(source, 'utf8');
  const start = text.indexOf('k_cp437 = {');
  const end = text.indexOf('};', start);
  if (start < 0 || end < 0) throw new Error(`no k_cp437 table in ${source}`);
  const body = text.slice(start + 'k_cp437 = {'.length, end).replace(/\/\/[^\n]*/g, '');
  const table = [...body.matchAll(/0x([0-9A-Fa-f]+)/g)].map((m) => parseInt(m[1], 16));
  if (table.length !== 256 || new Set(table).size !== 256) {
    throw new Error(`the table in ${source} has ${table.length} entries, ${new Set(table).size} different; 256 expected`);
  }
  return table;
}

// Script text inside <script>: "</script" and "<!--" only occur in strings,
// regular expressions and comments, where "<\/" and "<\!" read the same.
function scriptSafe(js) {
  return js.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
}

const table = cp437Table(options.cp437);
const bundle = await build({
  entryPoints: [path.join(here, 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  write: false,
  legalComments: 'none',
  metafile: true,
  define: { MARQUEE_CP437: JSON.stringify(table) },
  logLevel: 'warning',
});
// The licences of the packages bundled, which their copies must carry:
// one comment at the end of the script, each package's LICENSE once.
function licences(metafile) {
  const packages = new Set();
  for (const input of Object.keys(metafile.inputs)) {
    const m = /node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(input);
    if (m) packages.add(m[1]);
  }
  const texts = new Map();
  for (const name of [...packages].sort()) {
    const file = path.join(here, '..', 'node_modules', name, 'LICENSE');
    if (!fs.existsSync(file)) throw new Error(`${name} is bundled but has no LICENSE file to carry`);
    const text = fs.readFileSync(file, 'utf8').trim();
    texts.set(text, [...(texts.get(text) || []), name]);
  }
  let out = '\n/* The page carries these packages, under these licences.\n';
  for (const [text, names] of texts) out += `\n${names.join(', ')}:\n\n${text.replace(/\*\//g, '* /')}\n`;
  return out + '*/\n';
}
const script = bundle.outputFiles[0].text + licences(bundle.metafile);
const wasm = fs.readFileSync(path.join(options.player, 'marquee_web.wasm'));
const module = fs.readFileSync(path.join(options.player, 'marquee_web.js'), 'utf8');
const worklet = fs.readFileSync(path.join(options.player, 'audio_worklet.js'));
const parts = {
  '@MARQUEE_WASM@': zlib.deflateSync(wasm, { level: 9 }).toString('base64'),
  '@MARQUEE_MODULE@': scriptSafe(module),
  '@MARQUEE_WORKLET@': worklet.toString('base64'),
  '@STUDIO_SCRIPT@': scriptSafe(script),
};
const template = fs.readFileSync(path.join(here, 'studio.html'), 'utf8');
// Each placeholder replaced once, in one pass, so that nothing a part holds
// is taken for a placeholder.
const page = template.replace(/@(MARQUEE_WASM|MARQUEE_MODULE|MARQUEE_WORKLET|STUDIO_SCRIPT)@/g, (p) => parts[p]);
// The server puts the token in place of its one placeholder.
const token = '__MARQUEE_STUDIO_TOKEN__';
const count = page.split(token).length - 1;
if (count !== 1) throw new Error(`the page holds the token's placeholder ${count} times, not once`);
const next = options.out + '.next';
fs.writeFileSync(next, page);
fs.renameSync(next, options.out);
console.log(`studio page: ${options.out}, ${page.length} bytes`);
