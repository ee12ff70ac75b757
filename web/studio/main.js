// The studio page: the show folder's text files in editors, the settings
// form and the palette strip beside the live preview, share buttons. The
// server is the only writer: every edit goes to it, it builds and checks,
// and the page shows what it answers.
import * as api from './api.js';
import { Editors } from './editors.js';
import { Saver } from './saving.js';
import { Preview } from './preview.js';
import { Settings } from './settings.js';
import { readPresentation } from './presentation.js';
import { getValue } from './toml_lines.js';

const $ = (id) => document.getElementById(id);
const k_text_files = ['script.txt', 'tune.txt', 'show.toml'];
const k_exports = [['mqp', 'presentation'], ['html', 'web page'], ['exe', 'player'], ['gif', 'GIF'], ['video', 'video'],
                   ['dos', 'DOS program']];

// What a test or the benchmark reads of the page's work.
const stats = { ready: false, keyMs: 0, diagnosticsMs: 0, diagnosticsGeneration: -1, swapMs: 0,
                swapGeneration: -1, generation: -1, built: null, errors: [], exports: {} };
window.studioStats = stats;

let folder = null;
let editors = null;
let saver = null;
let preview = null;
let settings = null;
let pictureName = 'picture.png';
const versions = new Map();  // every file's version as the page last knew it
let diagnostics = [];
let generation = -1;
let shownGeneration = -1;

function fail(message) {
  const bar = $('error-bar');
  bar.textContent = message;
  bar.title = 'click to close';
  bar.onclick = () => { bar.hidden = true; };
  bar.hidden = false;
  stats.errors.push(message);
  console.error('marquee studio: ' + message);
}

async function unpack(id) {
  const text = document.getElementById(id).textContent.trim();
  const packed = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// --- files and their state ------------------------------------------------
function showState() {
  const dirty = saver.anyDirty();
  const conflict = [...saver.files.values()].some((f) => f.conflict);
  const el = $('saved');
  el.textContent = conflict ? 'not saved: changed on disk' : dirty ? 'unsaved' : 'saved';
  el.className = conflict ? 'conflict' : dirty ? 'unsaved' : 'saved';
  for (const tab of document.querySelectorAll('#tabs button')) {
    tab.classList.toggle('dirty', saver.dirty(tab.dataset.name));
  }
}

function showConflict() {
  const names = [...saver.files.entries()].filter(([, f]) => f.conflict).map(([n]) => n);
  const bar = $('conflict-bar');
  bar.hidden = names.length === 0;
  if (!names.length) return;
  $('conflict-text').textContent = `${names.join(', ')} changed on disk since the studio read ${names.length > 1 ? 'them' : 'it'}. ` +
    'Your text is kept here.';
  bar.dataset.names = names.join('\n');
}

async function reloadFromDisk(name) {
  let file;
  try {
    file = await api.getFile(name);
  } catch (e) {
    // Gone from disk: the page keeps its text, which saving writes back.
    fail(`${name} could not be read from disk (${e.message}): the text here is kept`);
    return;
  }
  const { bytes, version } = file;
  const text = new TextDecoder().decode(bytes);
  saver.reloaded(name, version, text);
  versions.set(name, version);
  editors.setText(name, text);
  showConflict();
  if (name === 'show.toml') settings.refresh();
}

// --- diagnostics ----------------------------------------------------------
function setDiagnostics(list, gen) {
  if (gen !== undefined && gen < generation) return;
  if (gen !== undefined) generation = gen;
  diagnostics = list || [];
  const byFile = new Map();
  for (const d of diagnostics) {
    if (!byFile.has(d.file)) byFile.set(d.file, []);
    byFile.get(d.file).push(d);
  }
  editors.setServerDiagnostics(byFile);
  const listEl = $('diagnostics');
  listEl.replaceChildren();
  for (const d of diagnostics) {
    const item = document.createElement('li');
    item.className = d.severity === 'warning' ? 'warning' : 'error';
    item.textContent = `${d.file}${d.line ? ':' + d.line + (d.column ? ':' + d.column : '') : ''}: ${d.severity}: ${d.message}`;
    if (editors.has(d.file)) item.addEventListener('click', () => selectTab(d.file));
    listEl.append(item);
  }
  const count = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;
  const errors = diagnostics.filter((d) => d.severity !== 'warning').length;
  $('check').textContent = diagnostics.length ? `${count(errors, 'error')}, ${count(diagnostics.length - errors, 'warning')}`
    : 'no problems';
  stats.diagnosticsMs = performance.now();
  stats.diagnosticsGeneration = generation;
}

// --- the preview ----------------------------------------------------------
let fetching = null;
async function fetchPresentation() {
  if (fetching) {
    fetching.again = true;
    return;
  }
  fetching = { again: false };
  try {
    const p = await api.getPresentation();
    if (!p && shownGeneration < 0) $('frame').textContent = 'the show has not built yet: see the diagnostics';
    if (p && p.generation !== shownGeneration) {
      const error = preview.show(p.bytes);
      if (error) fail('the server sent a presentation the player refuses: ' + error);
      shownGeneration = p.generation;
      settings.built = readPresentation(p.bytes);
      settings.refresh();
      stats.swapMs = performance.now();
      stats.swapGeneration = p.generation;
      $('frame').textContent = '';
    }
  } catch (e) {
    fail(String(e));
  }
  const again = fetching.again;
  fetching = null;
  if (again) fetchPresentation();
}

function onBuilt(data) {
  stats.built = data.built;
  $('build').textContent = data.built ? 'built' : 'not built';
  $('build').title = data.built ? '' : 'the edit does not build: the last good show plays on';
  $('build').className = data.built ? 'ok' : 'bad';
  if (data.built) fetchPresentation();
}

// --- tabs -----------------------------------------------------------------
function selectTab(name) {
  editors.select(name);
  for (const tab of document.querySelectorAll('#tabs button')) tab.classList.toggle('on', tab.dataset.name === name);
  $('tune-tools').hidden = name !== tuneName();
}

function tuneName() {
  const named = getValue(editors.text('show.toml'), 'tune', 'file');
  return typeof named === 'string' ? named : 'tune.txt';
}

function scriptName() {
  const named = getValue(editors.text('show.toml'), 'scroll', 'script');
  return typeof named === 'string' ? named : 'script.txt';
}

// --- sharing --------------------------------------------------------------
function wireShares(offered) {
  const box = $('shares');
  for (const [kind, label] of k_exports) {
    if (offered && !offered.includes(kind)) continue;
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.kind = kind;
    b.textContent = label;
    b.title = `write the ${label} beside the folder`;
    b.className = 'share';
    b.addEventListener('click', () => share(kind, false));
    box.append(b);
  }
}

async function share(kind, replace) {
  const answer = await api.postExport(kind, replace);
  if (answer.status === 409 && answer.body.exists) {
    if (window.confirm(`${answer.body.exists} exists. Replace it?`)) share(kind, true);
    return;
  }
  if (answer.status !== 202) {
    fail(`could not start the ${kind} export: ${answer.body.error || answer.status}`);
    return;
  }
  // A quick export may have ended on the event stream before this answer
  // came: what the events said stays.
  const early = stats.exports[answer.body.job] || {};
  stats.exports[answer.body.job] = { done: 0, total: 0, state: 'running', ...early, kind, path: early.path || answer.body.path };
  showProgress(answer.body.job);
}

function showProgress(job) {
  const j = stats.exports[job];
  if (!j) return;
  let row = document.querySelector(`#progress [data-job="${CSS.escape(String(job))}"]`);
  if (!row) {
    row = document.createElement('div');
    row.dataset.job = String(job);
    row.append(document.createElement('span'), document.createElement('progress'));
    $('progress').append(row);
  }
  const [label, bar] = row.children;
  bar.max = j.total || 1;
  bar.value = j.state === 'done' ? bar.max : j.done;
  label.textContent = j.state === 'error' ? `${j.kind}: ${j.error}` : j.state === 'done' ? `wrote ${j.path}` : `writing ${j.path || j.kind}…`;
  row.className = j.state;
  // A finished export's line goes after a while; an error's stays.
  if (j.state === 'done') setTimeout(() => row.remove(), 20000);
}

// --- dropping a picture ---------------------------------------------------
function wireDrop(target) {
  target.addEventListener('dragover', (e) => {
    e.preventDefault();
    target.classList.add('dropping');
  });
  target.addEventListener('dragleave', () => target.classList.remove('dropping'));
  target.addEventListener('drop', async (e) => {
    e.preventDefault();
    target.classList.remove('dropping');
    const file = e.dataTransfer.files[0];
    if (file) await dropPicture(file);
  });
}

async function dropPicture(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  // A PNG of the picture's size goes to a PNG picture file as it is (check
  // says what is wrong with it, if anything); any other image is made into
  // a picture by the server.
  const png = bytes.length >= 24 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const asItIs = png && view.getUint32(16) === 320 && view.getUint32(20) === 200 && /\.png$/i.test(pictureName);
  const version = versions.get(pictureName);
  const answer = asItIs ? await api.putFile(pictureName, version, bytes)
    : await api.putPicture(version, bytes, file.type);
  if (answer.status === 200) {
    versions.set(pictureName, answer.body.version);
    stats.pictureDropped = (stats.pictureDropped || 0) + 1;
    if (answer.body.diagnostics) setDiagnostics(answer.body.diagnostics, answer.body.generation);
    if (answer.body.built) fetchPresentation();
  } else if (answer.status === 409) {
    fail(`${pictureName} changed on disk since the studio read it: drop the picture again to replace it`);
    versions.set(pictureName, answer.body.version);
  } else {
    fail(`the picture was not taken: ${answer.body.error || answer.body.message || answer.status}`);
  }
}

// --- start ----------------------------------------------------------------
async function main() {
  const canvas = $('screen');
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(canvas.clientWidth * ratio) || 640;
  canvas.height = Math.round((canvas.width * 3) / 4);
  preview = new Preview(canvas);
  try {
    await preview.init(await unpack('marquee-player'));
  } catch (e) {
    fail('the preview could not start: ' + e);
  }
  try {
    folder = await api.getFolder();
  } catch (e) {
    fail(String(e) + ': is marquee-tool studio still running?');
    return;
  }
  document.title = `${folder.folder} — Marquee studio`;
  $('folder').textContent = folder.folder;

  editors = new Editors($('editor'), {
    onChange: (name, fromDisk) => {
      if (!fromDisk) {
        saver.edited(name);
      }
      if (name === 'show.toml') settings.refresh();
      showState();
    },
  });
  saver = new Saver({
    text: (name) => editors.text(name),
    onSaved: (name, body) => {
      versions.set(name, body.version);
      if (body.diagnostics) setDiagnostics(body.diagnostics, body.generation);
      if (body.built !== undefined) onBuilt({ generation: body.generation, built: body.built });
    },
    onConflict: () => showConflict(),
    onState: () => showState(),
    onError: (name, answer) => fail(`${name} was not saved: ${answer.body.error || answer.status || 'the studio is out of reach'}` +
      (answer.status === 0 || answer.status >= 500 ? '; trying again' : '; your text is kept here')),
  });

  const files = folder.files || {};
  const tomlText = files['show.toml'] ? files['show.toml'].text : '';
  // The files by what they are to the show; show.toml's names first.
  const byRole = (role, fallback) => Object.keys(files).find((n) => files[n].role === role) || fallback;
  const named = (table, key) => (typeof getValue(tomlText, table, key) === 'string' ? getValue(tomlText, table, key) : null);
  const script = named('scroll', 'script') || byRole('script', 'script.txt');
  const tune = named('tune', 'file') || byRole('tune', 'tune.txt');
  pictureName = named('picture', 'file') || byRole('picture', 'picture.png');
  for (const [name, f] of Object.entries(files)) versions.set(name, f.version);
  const order = [script, tune, 'show.toml'];
  for (const [name, f] of Object.entries(files)) if (!f.binary && !order.includes(name)) order.push(name);
  const tabs = $('tabs');
  for (const name of order) {
    if (tabs.querySelector(`[data-name="${CSS.escape(name)}"]`)) continue;
    const f = files[name];
    const text = f && !f.binary ? f.text : '';
    editors.add(name, text, { script: name === script });
    saver.track(name, f ? f.version : 'new', text);
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.name = name;
    b.textContent = name;
    b.addEventListener('click', () => selectTab(name));
    tabs.append(b);
  }

  settings = new Settings({
    form: $('settings'), strip: $('strip'), stripBars: $('strip-bars'), overlay: $('band'), canvas,
    getText: () => editors.text('show.toml'),
    setText: (text) => editors.setText('show.toml', text, { fromForm: true }),
  });
  selectTab(script);
  setDiagnostics(folder.diagnostics || [], folder.generation);

  $('reload').addEventListener('click', () => {
    for (const name of ($('conflict-bar').dataset.names || '').split('\n')) if (name) reloadFromDisk(name);
  });
  $('overwrite').addEventListener('click', () => {
    for (const name of ($('conflict-bar').dataset.names || '').split('\n')) if (name) saver.send(name, { overwrite: true });
    $('conflict-bar').hidden = true;
  });
  $('play-tune').addEventListener('click', async () => {
    if (preview.tune) {
      preview.stopTune();
      $('play-tune').textContent = '▶ play the tune alone';
    } else {
      await preview.playTune();
      $('play-tune').textContent = '■ back to the show';
    }
    showSound();
  });
  const showSound = () => {
    $('sound').textContent = preview.sound ? 'sound on' : 'sound off';
    $('sound').setAttribute('aria-pressed', String(preview.sound));
  };
  $('sound').addEventListener('click', async () => {
    await preview.setSound(!preview.sound);
    showSound();
  });
  wireShares(Array.isArray(folder.exports) ? folder.exports : null);
  wireDrop($('preview'));
  wireDrop($('strip-box'));
  window.addEventListener('keydown', (e) => {
    stats.keyMs = performance.now();
    // Edits are saved as one types; Ctrl+S sends the last one at once
    // rather than saving the page.
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
      e.preventDefault();
      saver.flush();
    }
  }, true);
  window.addEventListener('resize', () => settings.refresh());
  window.addEventListener('beforeunload', (e) => {
    if (saver.anyDirty()) e.preventDefault();
  });

  api.events({
    built: onBuilt,
    diagnostics: (d) => setDiagnostics(d.diagnostics, d.generation),
    changed: (d) => {
      if (versions.get(d.name) === d.version) return;
      versions.set(d.name, d.version);
      const f = saver.file(d.name);
      if (!f) return;  // a picture or a font: the rebuild shows it
      if (f.version === d.version) return;
      if (!saver.dirty(d.name)) {
        reloadFromDisk(d.name);
      } else {
        f.conflict = d.version;
        showConflict();
        showState();
      }
    },
    progress: (d) => {
      const j = stats.exports[d.job] || (stats.exports[d.job] = { kind: '', state: 'running' });
      j.done = d.done;
      j.total = d.total;
      showProgress(d.job);
    },
    exported: (d) => {
      const j = stats.exports[d.job] || (stats.exports[d.job] = { kind: '', done: 0, total: 0 });
      if (d.error) {
        j.state = 'error';
        j.error = d.error;
      } else {
        j.state = 'done';
        j.path = d.path;
      }
      showProgress(d.job);
    },
    open: () => $('link').classList.remove('lost'),
    error: () => $('link').classList.add('lost'),
  });
  await fetchPresentation();
  preview.onDraw(() => {
    $('frame').textContent = preview.tune ? 'the tune alone' : `frame ${preview.frame()}`;
  });
  stats.ready = true;
}

// For a test or the benchmark: the preview's latest frame, and how long the
// latest swap ran the new show in virtual time.
window.studioSnapshot = () => (preview && preview.M ? preview.snapshot() : null);
window.studioRunToMs = () => (preview ? preview.stats.lastRunToMs : 0);

main();
