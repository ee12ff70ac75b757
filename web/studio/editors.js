// The text files in CodeMirror: one editor state a file, one view showing
// the chosen file. Diagnostics come from the server (check's, for the text
// the server built) and, for the script, from the code-page-437 table as
// one types.
import { minimalSetup } from 'codemirror';
import { EditorState } from '@codemirror/state';
import { EditorView, lineNumbers, highlightActiveLine, highlightActiveLineGutter } from '@codemirror/view';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { undrawable, codeName } from './cp437.js';

// A 1-based line and a column counted in characters (code points), as
// check gives them, to the editor's offset in doc.
export function offsetOf(doc, line, column) {
  if (line < 1) return { from: 0, to: 0 };
  if (line > doc.lines) return { from: doc.length, to: doc.length };
  const l = doc.line(line);
  const text = l.text;
  let i = 0;
  for (let c = 1; c < column && i < text.length; ++c) i += text.codePointAt(i) > 0xffff ? 2 : 1;
  return { from: l.from + i, lineEnd: l.to, text, at: i };
}

function span(doc, d) {
  const start = offsetOf(doc, d.line, d.column || 1);
  if (start.lineEnd === undefined) return { from: start.from, to: start.to };
  let to;
  if (d.end_column && d.end_column > d.column) {
    to = offsetOf(doc, d.line, d.end_column).from;
  } else if (start.at < start.text.length) {
    to = start.from + (start.text.codePointAt(start.at) > 0xffff ? 2 : 1);
  } else {
    to = start.from;
  }
  return { from: Math.min(start.from, start.lineEnd), to: Math.min(Math.max(to, start.from), start.lineEnd) };
}

// The editor in the page's dark colours, its tooltips and lint panel too.
const k_theme = EditorView.theme({
  '&': { color: '#d7d9de', backgroundColor: '#1f2127' },
  '.cm-content': { caretColor: '#f0b34a' },
  '.cm-cursor': { borderLeftColor: '#f0b34a' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': { backgroundColor: '#3a4152' },
  '.cm-activeLine': { backgroundColor: '#262932' },
  '.cm-activeLineGutter': { backgroundColor: '#262932' },
  '.cm-gutters': { backgroundColor: '#1b1d22', color: '#6b7080', borderRight: '1px solid #33363f' },
  '.cm-tooltip': { backgroundColor: '#2a2d35', color: '#d7d9de', border: '1px solid #44485a' },
  '.cm-diagnostic': { color: '#d7d9de' },
  '.cm-diagnosticSource': { color: '#8b8f99' },
  '.cm-specialChar': { color: '#f06a5a' },
}, { dark: true });

export class Editors {
  constructor(parent, { onChange }) {
    this.files = new Map();  // name -> {state, serverDiagnostics, script}
    this.current = null;
    this.onChange = onChange;
    this.view = new EditorView({ parent, dispatch: (tr) => this.dispatch(tr) });
    this.shownAt = 0;
  }

  extensions() {
    return [
      minimalSetup,
      lineNumbers(),
      highlightActiveLine(),
      highlightActiveLineGutter(),
      lintGutter(),
      EditorView.lineWrapping,
      k_theme,
    ];
  }

  add(name, text, { script = false } = {}) {
    const state = EditorState.create({ doc: text, extensions: this.extensions() });
    this.files.set(name, { state, serverDiagnostics: [], script });
    if (!this.current) this.select(name);
  }

  has(name) {
    return this.files.has(name);
  }

  text(name) {
    const file = this.files.get(name);
    if (!file) return '';
    return name === this.current ? this.view.state.doc.toString() : file.state.doc.toString();
  }

  state(name) {
    const file = this.files.get(name);
    return name === this.current ? this.view.state : file.state;
  }

  select(name) {
    if (!this.files.has(name)) return;
    if (this.current) this.files.get(this.current).state = this.view.state;
    this.current = name;
    this.view.setState(this.files.get(name).state);
    this.refreshDiagnostics(name);
  }

  dispatch(tr) {
    this.view.update([tr]);
    if (tr.docChanged) {
      const name = this.current;
      this.files.get(name).state = this.view.state;
      if (this.files.get(name).script) this.refreshDiagnostics(name);
      this.onChange(name, tr.isUserEvent('studio.replace'));
    }
  }

  // Replaces a file's whole text (from disk, or the settings form's edit).
  // `fromForm` counts as the author's edit; a reload does not.
  setText(name, text, { fromForm = false } = {}) {
    const file = this.files.get(name);
    if (!file) return;
    const old = this.state(name).doc.toString();
    if (old === text) return;
    // The smallest span that changed, so that the cursor and the undo
    // history keep their places around it.
    let a = 0;
    while (a < old.length && a < text.length && old[a] === text[a]) ++a;
    let b = 0;
    while (b < old.length - a && b < text.length - a && old[old.length - 1 - b] === text[text.length - 1 - b]) ++b;
    const edit = { changes: { from: a, to: old.length - b, insert: text.slice(a, text.length - b) },
                   userEvent: fromForm ? 'input.studio' : 'studio.replace' };
    if (name === this.current) {
      this.view.dispatch(edit);
    } else {
      const tr = file.state.update(edit);
      file.state = tr.state;
      this.onChange(name, !fromForm);
    }
  }

  setServerDiagnostics(byFile) {
    for (const [name, file] of this.files) {
      file.serverDiagnostics = byFile.get(name) || [];
      this.refreshDiagnostics(name);
    }
  }

  refreshDiagnostics(name) {
    const file = this.files.get(name);
    const state = this.state(name);
    const doc = state.doc;
    const diagnostics = [];
    for (const d of file.serverDiagnostics) {
      const { from, to } = span(doc, d);
      diagnostics.push({ from, to, severity: d.severity === 'warning' ? 'warning' : 'error',
                         message: d.message, source: 'check' });
    }
    if (file.script) {
      // check says the same of each such character once the server has
      // the text: the page's own mark stands in until then.
      const said = new Set(diagnostics.map((d) => d.from));
      for (const u of undrawable(doc.toString())) {
        if (said.has(u.from)) continue;
        diagnostics.push({ from: u.from, to: u.to, severity: 'error', source: 'code page 437',
                           message: `${codeName(u.code)} has no code-page-437 byte: the show cannot draw it` });
      }
    }
    const marks = setDiagnostics(state, diagnostics);
    if (name === this.current) {
      this.view.dispatch(marks);
    } else {
      file.state = file.state.update(marks).state;
    }
    this.shownAt = performance.now();
  }

  focus() {
    this.view.focus();
  }
}
