// The settings form, the band on the preview and the cycle ranges on the
// palette strip. Each edits show.toml's text through toml_lines.js (the
// author's comments and order kept) and hands the new text to the editor,
// from where it is saved as any other edit. Where show.toml is silent the
// form shows what the show uses: the values of the last good build.
import { getValue, setValue, arrayCount, appendArrayTable } from './toml_lines.js';

export const k_startup_names = ['startup_plain', 'fade_text_palette', 'slide_font_right', 'slide_font_left'];
export const k_transition_names = ['copy_at_once', 'wipe_up', 'wipe_down', 'wipe_left', 'wipe_right',
  'wipe_rows_inward', 'wipe_rows_outward', 'wipe_columns_inward', 'wipe_columns_outward', 'fade_in', 'fade_out'];
export const k_motion_names = [['down', 0], ['still', 4], ['up', 1]];
export const k_mode_names = [['down', 0], ['up', 1], ['off', 2]];
const k_band_rows = 34;

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

// A name's number, or the number itself.
function numberOf(value, names) {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string') return undefined;
  const i = names.findIndex((n) => (Array.isArray(n) ? n[0] : n) === value);
  if (i < 0) return undefined;
  return Array.isArray(names[i]) ? names[i][1] : i;
}

function nameOf(number, names) {
  for (let i = 0; i < names.length; ++i) {
    const n = names[i];
    if (Array.isArray(n) ? n[1] === number : i === number) return Array.isArray(n) ? n[0] : n;
  }
  return number;
}

export class Settings {
  constructor({ form, strip, stripBars, overlay, canvas, getText, setText }) {
    this.form = form;
    this.strip = strip;
    this.stripBars = stripBars;
    this.overlay = overlay;
    this.canvas = canvas;
    this.getText = getText;
    this.setText = setText;
    this.built = null;   // readPresentation() of the last good build
    this.drag = null;
    this.build();
    form.addEventListener('submit', (e) => e.preventDefault());
    this.wireBand();
  }

  edit(fn) {
    const before = this.getText();
    const after = fn(before);
    if (after !== before) this.setText(after);
  }

  // --- the form --------------------------------------------------------
  build() {
    const select = (id, names) => {
      const s = el('select', { id });
      for (const n of names) s.append(el('option', { value: Array.isArray(n) ? n[0] : n, text: Array.isArray(n) ? n[0] : n }));
      return s;
    };
    const number = (id, max) => el('input', { id, type: 'number', min: '0', max: String(max), step: '1' });
    const row = (label, input) => el('label', { class: 'field' }, el('span', { text: label }), input);
    this.inputs = {
      startup: select('set-startup', k_startup_names),
      opening: select('set-opening', k_transition_names),
      closing: select('set-closing', k_transition_names),
      motion: select('set-motion', k_motion_names),
      row: number('set-band-row', 65535),
      top: number('set-band-top', 65535),
      bottom: number('set-band-bottom', 65535),
      left: number('set-band-left', 65535),
      right: number('set-band-right', 65535),
    };
    const i = this.inputs;
    this.form.append(
      el('h3', { text: 'Show' }),
      row('start-up effect', i.startup), row('opening transition', i.opening), row('closing transition', i.closing),
      el('h3', { text: 'Band' }),
      row('motion', i.motion), row('row', i.row), row('turns at top', i.top), row('turns at bottom', i.bottom),
      row('left', i.left), row('right', i.right));
    // The cycle ranges' speed and direction, under their bars.
    this.cycleList = el('div', { id: 'cycles' });
    this.strip.parentElement.after(this.cycleList);
    const bind = (input, table, key, names) => {
      input.addEventListener('change', () => {
        let value = names ? input.value : Number(input.value);
        if (!names && (!Number.isInteger(value) || value < 0 || value > 65535)) return;
        this.edit((t) => setValue(t, table, key, value));
      });
    };
    bind(i.startup, 'show', 'startup_effect', k_startup_names);
    bind(i.opening, 'show', 'opening_transition', k_transition_names);
    bind(i.closing, 'show', 'closing_transition', k_transition_names);
    bind(i.motion, 'band', 'motion', k_motion_names);
    for (const key of ['row', 'top', 'bottom', 'left', 'right']) bind(i[key], 'band', key);
  }

  // The value the show uses for a key: show.toml's, else the build's.
  current(table, key, names, fallback) {
    const v = getValue(this.getText(), table, key);
    const n = names ? numberOf(v, names) : typeof v === 'number' ? v : undefined;
    return n === undefined ? fallback : n;
  }

  setSelect(select, number, names) {
    const name = nameOf(number, names);
    if (![...select.options].some((o) => o.value === String(name))) {
      select.append(el('option', { value: String(name), text: String(name) }));
    }
    select.value = String(name);
  }

  band() {
    const b = this.built ? this.built.band : { row: 95, top: 95, bottom: 96, left: 4, right: 315, motion: 4 };
    const out = {};
    for (const key of ['row', 'top', 'bottom', 'left', 'right']) out[key] = this.current('band', key, null, b[key]);
    out.motion = this.current('band', 'motion', k_motion_names, b.motion);
    return out;
  }

  // The cycle slots as show.toml's [[cycle]] tables give them, else as the
  // build has them: [{slot, first, last, speed, mode, table}] with table
  // the [[cycle]] index or -1 when show.toml has none for it.
  cycles() {
    const text = this.getText();
    const n = arrayCount(text, 'cycle');
    const out = [];
    if (n > 0) {
      for (let k = 0; k < n; ++k) {
        const slot = getValue(text, 'cycle', 'slot', k);
        out.push({
          slot: typeof slot === 'number' ? slot : k,
          first: getValue(text, 'cycle', 'first', k) ?? 0,
          last: getValue(text, 'cycle', 'last', k) ?? 0,
          speed: getValue(text, 'cycle', 'speed', k) ?? 0,
          mode: numberOf(getValue(text, 'cycle', 'mode', k) ?? 0, k_mode_names) ?? 0,
          table: k,
        });
      }
      return out;
    }
    if (!this.built) return out;
    this.built.slots.forEach((s, slot) => {
      if (s.mode !== 2) out.push({ slot, first: s.first, last: s.last, speed: s.speed, mode: s.mode, table: -1 });
    });
    return out;
  }

  // Sets a cycle's keys. The first edit of a show whose slots come from its
  // picture writes every slot it has as [[cycle]] tables, so the show keeps
  // the others as they were.
  setCycle(cycle, changes) {
    this.edit((text) => {
      if (cycle.table < 0) {
        for (const c of this.cycles()) {
          const v = c.slot === cycle.slot ? { ...c, ...changes } : c;
          text = appendArrayTable(text, 'cycle', [['slot', v.slot], ['first', v.first], ['last', v.last],
            ['speed', v.speed], ['mode', nameOf(v.mode, k_mode_names)]]);
        }
        return text;
      }
      for (const [key, value] of Object.entries(changes)) {
        text = setValue(text, 'cycle', key, key === 'mode' ? nameOf(value, k_mode_names) : value, cycle.table);
      }
      return text;
    });
  }

  addCycle() {
    this.edit((text) => {
      const cycles = this.cycles();
      if (cycles.length >= 16) return text;
      if (cycles.length && cycles[0].table < 0) {
        for (const c of cycles) {
          text = appendArrayTable(text, 'cycle', [['slot', c.slot], ['first', c.first], ['last', c.last],
            ['speed', c.speed], ['mode', nameOf(c.mode, k_mode_names)]]);
        }
      }
      const used = new Set(cycles.map((c) => c.slot));
      let slot = 0;
      while (used.has(slot)) ++slot;
      return appendArrayTable(text, 'cycle', [['slot', slot], ['first', 16], ['last', 31], ['speed', 4], ['mode', 'down']]);
    });
  }

  // Everything drawn again from show.toml's text and the last build.
  refresh() {
    const i = this.inputs;
    const built = this.built || { startup: 1, opening: 9, closing: 10 };
    this.setSelect(i.startup, this.current('show', 'startup_effect', k_startup_names, built.startup), k_startup_names);
    this.setSelect(i.opening, this.current('show', 'opening_transition', k_transition_names, built.opening), k_transition_names);
    this.setSelect(i.closing, this.current('show', 'closing_transition', k_transition_names, built.closing), k_transition_names);
    const band = this.band();
    this.setSelect(i.motion, band.motion, k_motion_names);
    for (const key of ['row', 'top', 'bottom', 'left', 'right']) {
      if (document.activeElement !== i[key]) i[key].value = String(band[key]);
    }
    this.drawBand(band);
    this.drawStrip();
    this.drawCycleList();
  }

  drawCycleList() {
    if (this.cycleList.contains(document.activeElement)) return;
    this.cycleList.replaceChildren();
    for (const c of this.cycles()) {
      const speed = el('input', { type: 'number', min: '0', max: '255', value: String(c.speed), title: 'frames a step' });
      const mode = el('select', {});
      for (const [n] of k_mode_names) mode.append(el('option', { value: n, text: n }));
      mode.value = String(nameOf(c.mode, k_mode_names));
      speed.addEventListener('change', () => {
        const v = Number(speed.value);
        if (Number.isInteger(v) && v >= 0 && v <= 255) this.setCycle(c, { speed: v });
      });
      mode.addEventListener('change', () => this.setCycle(c, { mode: numberOf(mode.value, k_mode_names) }));
      this.cycleList.append(el('div', { class: 'cycle', 'data-slot': String(c.slot) },
        el('span', { class: 'range', text: `slot ${c.slot}: ${c.first}–${c.last}` }),
        el('label', {}, 'speed ', speed), el('label', {}, 'direction ', mode)));
    }
    const add = el('button', { type: 'button', text: 'add a cycle' });
    add.addEventListener('click', () => this.addCycle());
    this.cycleList.append(add);
  }

  // --- the band on the preview -------------------------------------------
  // Picture coordinates (320x200) to the overlay's pixels and back.
  scale() {
    const r = this.overlay.getBoundingClientRect();
    return { sx: r.width / 320, sy: r.height / 200, r };
  }

  drawBand(band) {
    const { sx, sy } = this.scale();
    const set = (id, style) => Object.assign(this.overlay.querySelector(id).style, style);
    const left = Math.min(band.left, 320), right = Math.min(band.right, 320);
    const row = Math.min(band.row, 166);
    set('#band-box', { left: left * sx + 'px', width: Math.max(0, right - left) * sx + 'px',
                       top: row * sy + 'px', height: k_band_rows * sy + 'px' });
    set('#band-top', { top: Math.min(band.top, 200) * sy + 'px' });
    set('#band-bottom', { top: Math.min(band.bottom, 200) * sy + 'px' });
  }

  wireBand() {
    const start = (edge) => (e) => {
      e.preventDefault();
      e.stopPropagation();
      this.drag = { edge, band: this.band() };
      e.target.setPointerCapture(e.pointerId);
    };
    for (const [id, edge] of [['#band-left', 'left'], ['#band-right', 'right'], ['#band-row', 'row'],
                              ['#band-top', 'top'], ['#band-bottom', 'bottom']]) {
      const handle = this.overlay.querySelector(id);
      handle.addEventListener('pointerdown', start(edge));
      handle.addEventListener('pointermove', (e) => this.moveBand(e));
      handle.addEventListener('pointerup', (e) => this.endBand(e));
      handle.addEventListener('pointercancel', () => { this.drag = null; this.refresh(); });
    }
  }

  bandValue(e) {
    const { sx, sy, r } = this.scale();
    const edge = this.drag.edge;
    if (edge === 'left' || edge === 'right') return Math.max(0, Math.min(320, Math.round((e.clientX - r.left) / sx)));
    const y = Math.max(0, Math.min(200, Math.round((e.clientY - r.top) / sy)));
    return edge === 'row' ? Math.min(166, y) : Math.min(167, y);
  }

  moveBand(e) {
    if (!this.drag) return;
    const band = { ...this.drag.band, [this.drag.edge]: this.bandValue(e) };
    this.drag.value = band[this.drag.edge];
    this.drawBand(band);
  }

  endBand(e) {
    if (!this.drag) return;
    this.moveBand(e);
    const { edge, value, band } = this.drag;
    this.drag = null;
    if (value !== undefined && value !== band[edge]) this.edit((t) => setValue(t, 'band', edge, value));
    this.refresh();
  }

  // --- the palette strip -------------------------------------------------
  drawStrip() {
    const c = this.strip.getContext('2d');
    const w = this.strip.width, h = this.strip.height;
    const palette = this.built ? this.built.palette : new Uint8Array(768);
    for (let e = 0; e < 256; ++e) {
      c.fillStyle = `rgb(${palette[3 * e]},${palette[3 * e + 1]},${palette[3 * e + 2]})`;
      c.fillRect(Math.floor((e * w) / 256), 0, Math.ceil(w / 256), h);
    }
    if (this.stripDrag) return;
    this.stripBars.replaceChildren();
    const cycles = this.cycles();
    cycles.forEach((cy, k) => {
      const bar = el('div', { class: 'bar' + (cy.mode === 2 ? ' off' : ''), 'data-slot': String(cy.slot),
                              title: `slot ${cy.slot}: ${cy.first}–${cy.last}` });
      // A range whose last entry is below its first wraps past 255 to 0:
      // its bar runs to the strip's end and its tail from the start.
      const tail = el('div', { class: 'bar tail' + (cy.mode === 2 ? ' off' : ''), 'data-slot': String(cy.slot) });
      bar.append(el('div', { class: 'end first' }), el('div', { class: 'end last' }));
      tail.append(el('div', { class: 'end last' }));
      bar.tail = tail;
      this.placeBar(bar, cy.first, cy.last, k);
      this.stripBars.append(bar, tail);
      for (const part of [bar, tail]) part.addEventListener('pointerdown', (e) => this.startStrip(e, cy, bar, k, part));
    });
    this.stripBars.style.height = Math.max(1, cycles.length) * 10 + 'px';
  }

  placeBar(bar, first, last, k) {
    const w = this.stripBars.getBoundingClientRect().width || this.strip.getBoundingClientRect().width;
    const wraps = last < first;
    const place = (e, lo, hi) => Object.assign(e.style, { left: (lo * w) / 256 + 'px', width: ((hi - lo + 1) * w) / 256 + 'px',
                                                          top: k * 10 + 'px' });
    place(bar, first, wraps ? 255 : last);
    bar.classList.toggle('wraps', wraps);
    bar.tail.hidden = !wraps;
    if (wraps) place(bar.tail, 0, last);
  }

  entryAt(clientX) {
    const r = this.stripBars.getBoundingClientRect();
    return Math.max(0, Math.min(255, Math.floor(((clientX - r.left) * 256) / r.width)));
  }

  startStrip(e, cycle, bar, k, part) {
    e.preventDefault();
    const wraps = cycle.last < cycle.first;
    const end = e.target.classList.contains('first') ? 'first' : e.target.classList.contains('last') ? 'last' : 'move';
    // A wrapping range is changed by its ends only.
    if (wraps && end === 'move') return;
    this.stripDrag = { cycle, bar, k, end, from: this.entryAt(e.clientX), first: cycle.first, last: cycle.last };
    part.setPointerCapture(e.pointerId);
    const move = (ev) => {
      const d = this.stripDrag;
      const at = this.entryAt(ev.clientX);
      if (d.end === 'first') d.first = wraps ? Math.max(at, d.cycle.last + 1) : Math.min(at, d.cycle.last);
      else if (d.end === 'last') d.last = wraps ? Math.min(at, d.cycle.first - 1) : Math.max(at, d.cycle.first);
      else {
        const shift = Math.max(-Math.min(d.cycle.first, d.cycle.last), Math.min(255 - Math.max(d.cycle.first, d.cycle.last), at - d.from));
        d.first = d.cycle.first + shift;
        d.last = d.cycle.last + shift;
      }
      this.placeBar(d.bar, d.first, d.last, d.k);
    };
    const up = (ev) => {
      move(ev);
      part.removeEventListener('pointermove', move);
      part.removeEventListener('pointerup', up);
      const d = this.stripDrag;
      this.stripDrag = null;
      if (d.first !== d.cycle.first || d.last !== d.cycle.last) this.setCycle(d.cycle, { first: d.first, last: d.last });
      this.refresh();
    };
    part.addEventListener('pointermove', move);
    part.addEventListener('pointerup', up);
  }
}
