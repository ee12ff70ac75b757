// Each text file's way to disk: an edit is sent 50 ms after the last
// keystroke, with the version the text was read at; one request at a time
// a file, the next one with the version the server gave back. The file is
// "saved" only once the server has answered 200 for the text the editor
// still holds. A 409 (the file changed on disk since) keeps the text and
// stops sending until the author picks reload or overwrite.
import { putFile } from './api.js';

export const k_save_delay_ms = 50;

export class Saver {
  constructor({ text, onSaved, onConflict, onState, onError }) {
    this.files = new Map();  // name -> {version, savedText, timer, inflight, conflict}
    this.text = text;
    this.onSaved = onSaved;
    this.onConflict = onConflict;
    this.onState = onState;
    this.onError = onError;
  }

  track(name, version, text) {
    this.files.set(name, { version, savedText: text, timer: 0, inflight: false, conflict: null, again: false });
    this.onState();
  }

  file(name) {
    return this.files.get(name);
  }

  // The text was read from disk at `version` (a reload).
  reloaded(name, version, text) {
    const f = this.files.get(name);
    if (!f) return;
    clearTimeout(f.timer);
    f.version = version;
    f.savedText = text;
    f.conflict = null;
    this.onState();
  }

  // Every file's pending edit sent now (Ctrl+S).
  flush() {
    for (const [name, f] of this.files) {
      clearTimeout(f.timer);
      f.timer = 0;
      this.send(name);
    }
  }

  dirty(name) {
    const f = this.files.get(name);
    return !!f && (f.inflight || f.timer !== 0 || this.text(name) !== f.savedText);
  }

  anyDirty() {
    for (const name of this.files.keys()) if (this.dirty(name)) return true;
    return false;
  }

  edited(name) {
    const f = this.files.get(name);
    if (!f) return;
    clearTimeout(f.timer);
    f.timer = setTimeout(() => {
      f.timer = 0;
      this.send(name);
    }, k_save_delay_ms);
    this.onState();
  }

  async send(name, { overwrite = false } = {}) {
    const f = this.files.get(name);
    if (f.inflight) {
      f.again = true;
      return;
    }
    if (f.conflict && !overwrite) return;
    const text = this.text(name);
    if (text === f.savedText && !overwrite) {
      this.onState();
      return;
    }
    f.inflight = true;
    this.onState();
    const version = overwrite && f.conflict ? f.conflict : f.version;
    let answer;
    try {
      answer = await putFile(name, version, new TextEncoder().encode(text));
    } catch (e) {
      answer = { status: 0, body: { error: String(e) } };
    }
    f.inflight = false;
    if (answer.status === 200) {
      f.version = answer.body.version;
      f.savedText = text;
      f.conflict = null;
      this.onSaved(name, answer.body);
    } else if (answer.status === 409) {
      f.conflict = answer.body.version || 'new';
      this.onConflict(name);
    } else {
      this.onError(name, answer);
      // The text stays in the editor whatever happens. A server out of
      // reach is tried again; a refusal (too large, a name it does not
      // take) waits for the next edit.
      if (answer.status === 0 || answer.status >= 500) {
        f.timer = setTimeout(() => {
          f.timer = 0;
          this.send(name);
        }, 2000);
      }
    }
    this.onState();
    if (f.again || (answer.status === 200 && this.text(name) !== f.savedText && f.timer === 0)) {
      f.again = false;
      this.send(name);
    }
  }
}
