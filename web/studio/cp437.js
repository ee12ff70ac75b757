// The characters the show can draw: code page 437, one character a byte.
// The table is the program's own (src/hw/code_page_437.cpp), read at build
// time, so the page marks exactly what `check` refuses.
/* global MARQUEE_CP437 */
const drawable = new Set(MARQUEE_CP437);

// Whether the show has a byte for code point c. A line break stands for a
// blank in the script, so it is never marked.
export function drawableInScript(c) {
  return c === 0x0a || c === 0x0d || drawable.has(c);
}

// The characters of text the show cannot draw: [{from, to, code}] in the
// editor's UTF-16 offsets.
export function undrawable(text) {
  const out = [];
  for (let i = 0; i < text.length;) {
    const c = text.codePointAt(i);
    const n = c > 0xffff ? 2 : 1;
    if (!drawableInScript(c)) out.push({ from: i, to: i + n, code: c });
    i += n;
  }
  return out;
}

export function codeName(c) {
  return 'U+' + c.toString(16).toUpperCase().padStart(4, '0');
}
