// Targeted edits of show.toml's text: one key's value is replaced in place
// (the key's spelling, the blanks around it and the comment after it stay),
// a missing key goes in after the last key of its table, a missing table at
// the end. The rest of the text, the author's comments and order, is kept
// byte for byte. Only the scalar values the settings form edits are read
// or written here: numbers, booleans and basic strings.

// A table header: [name] or [[name]], with blanks and a comment allowed.
const k_header = /^\s*(\[\[?)\s*([A-Za-z0-9_.-]+)\s*(\]\]?)\s*(#.*)?$/;
const k_key = /^(\s*)([A-Za-z0-9_-]+)(\s*=\s*)(.*)$/;

function splitLines(text) {
  // Keep each line's own ending so that the text is rebuilt exactly.
  const lines = [];
  const re = /[^\n]*\n|[^\n]+$/g;
  let m;
  while ((m = re.exec(text)) !== null) lines.push(m[0]);
  return lines;
}

function lineBody(line) {
  return line.replace(/\r?\n$/, '');
}

// The value part of "rest" (what follows "key = "): its text and where the
// trailing blanks and comment begin.
function splitValue(rest) {
  let i = 0;
  if (rest[0] === '"') {
    for (i = 1; i < rest.length; ++i) {
      if (rest[i] === '\\') ++i;
      else if (rest[i] === '"') { ++i; break; }
    }
  } else if (rest[0] === "'") {
    const end = rest.indexOf("'", 1);
    i = end < 0 ? rest.length : end + 1;
  } else {
    const hash = rest.indexOf('#');
    i = hash < 0 ? rest.length : hash;
    while (i > 0 && /\s/.test(rest[i - 1])) --i;
  }
  return { value: rest.slice(0, i), tail: rest.slice(i) };
}

// Every table of the text: {name, array, index, start, end} with start the
// header's line (-1 for the keys before any header) and end the line after
// its last line; index counts the [[name]] tables of one name from 0.
export function tables(text) {
  const lines = splitLines(text);
  const out = [{ name: '', array: false, index: 0, start: -1, end: lines.length }];
  const counts = new Map();
  lines.forEach((line, i) => {
    const m = k_header.exec(lineBody(line));
    if (!m || (m[1] === '[[') !== (m[3] === ']]')) return;
    out[out.length - 1].end = i;
    const array = m[1] === '[[';
    const index = array ? counts.get(m[2]) || 0 : 0;
    if (array) counts.set(m[2], index + 1);
    out.push({ name: m[2], array, index, start: i, end: lines.length });
  });
  return { lines, tables: out };
}

function findTable(parsed, name, index) {
  return parsed.tables.find((t) => t.name === name && t.index === (index || 0)) || null;
}

// The value of `key` in table `name` (the index-th [[name]]), as a number,
// boolean or string; undefined when the key is not there or is not one of
// those.
export function getValue(text, name, key, index = 0) {
  const parsed = tables(text);
  const table = findTable(parsed, name, index);
  if (!table) return undefined;
  for (let i = table.start + 1; i < table.end; ++i) {
    const m = k_key.exec(lineBody(parsed.lines[i]));
    if (!m || m[2] !== key) continue;
    return parseScalar(splitValue(m[4]).value);
  }
  return undefined;
}

function parseScalar(v) {
  if (/^[+-]?\d[\d_]*$/.test(v)) return Number(v.replace(/_/g, ''));
  if (/^0x[0-9a-fA-F_]+$/.test(v)) return parseInt(v.slice(2).replace(/_/g, ''), 16);
  if (v === 'true') return true;
  if (v === 'false') return false;
  if (v.startsWith('"') && v.endsWith('"') && v.length >= 2) {
    try {
      return JSON.parse(v);
    } catch (e) {
      return undefined;
    }
  }
  if (v.startsWith("'") && v.endsWith("'") && v.length >= 2) return v.slice(1, -1);
  return undefined;
}

// A value as TOML writes it: a number, a boolean or a basic string.
export function tomlValue(value) {
  if (typeof value === 'number') return String(Math.trunc(value));
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return JSON.stringify(String(value)).replace(/[\u007f-\u009f\u2028\u2029]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

function newline(lines) {
  return lines.some((l) => l.endsWith('\r\n')) ? '\r\n' : '\n';
}

// The text with `key` of table `name` (its index-th [[name]] table) set to
// value: the smallest change that does it.
export function setValue(text, name, key, value, index = 0) {
  const parsed = tables(text);
  const { lines } = parsed;
  const nl = newline(lines);
  const written = tomlValue(value);
  const table = findTable(parsed, name, index);
  if (!table) {
    let out = text;
    if (out.length && !out.endsWith('\n')) out += nl;
    if (out.length && !/\n\s*\n$/.test(out) && out.trim().length) out += nl;
    const header = name.length ? (parsed.tables.some((t) => t.name === name && t.array) || name === 'cycle'
      ? `[[${name}]]` : `[${name}]`) + nl : '';
    return out + header + `${key} = ${written}${nl}`;
  }
  let last = table.start;
  for (let i = table.start + 1; i < table.end; ++i) {
    const body = lineBody(lines[i]);
    const m = k_key.exec(body);
    if (m && m[2] === key) {
      const { tail } = splitValue(m[4]);
      const ending = lines[i].slice(body.length);
      lines[i] = m[1] + m[2] + m[3] + written + tail + ending;
      return lines.join('');
    }
    if (body.trim().length && !body.trim().startsWith('#')) last = i;
  }
  const at = last + 1;
  if (at > 0 && at - 1 < lines.length && !lines[at - 1].endsWith('\n')) lines[at - 1] += nl;
  lines.splice(at, 0, `${key} = ${written}${nl}`);
  return lines.join('');
}

// How many [[name]] tables the text has.
export function arrayCount(text, name) {
  return tables(text).tables.filter((t) => t.name === name && t.array).length;
}

// The text with one [[name]] table added at the end holding the given keys
// in order.
export function appendArrayTable(text, name, entries) {
  const lines = splitLines(text);
  const nl = newline(lines);
  let out = text;
  if (out.length && !out.endsWith('\n')) out += nl;
  if (out.trim().length && !/\n\s*\n$/.test(out)) out += nl;
  out += `[[${name}]]${nl}`;
  for (const [key, value] of entries) out += `${key} = ${tomlValue(value)}${nl}`;
  return out;
}
