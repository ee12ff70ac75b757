// The settings form's edits of show.toml's text: one key's value changes
// and every other byte stays (comments, blanks, order, line endings); a
// missing key goes in after its table's last key, a missing table at the
// end; the index-th [[cycle]] is the one edited; values read back.
//
//   node toml_lines_test.mjs
import assert from 'node:assert/strict';
import { getValue, setValue, appendArrayTable, arrayCount } from '../../web/studio/toml_lines.js';

const cases = [
  ['a value in place, its comment kept',
   '[band]\nrow = 70   # middle\nright = 320\n', ['band', 'row', 12], '[band]\nrow = 12   # middle\nright = 320\n'],
  ['a string value with a # inside',
   '[show]\nstartup_effect = "a#b"  # note\n', ['show', 'startup_effect', 'fade_text_palette'],
   '[show]\nstartup_effect = "fade_text_palette"  # note\n'],
  ['CR LF endings kept',
   '[band]\r\nleft = 4\r\nright = 315\r\n', ['band', 'right', 200], '[band]\r\nleft = 4\r\nright = 200\r\n'],
  ['a missing key after the last key of its table, before the comments that follow',
   '[band]\nrow = 70\n\n# the scroll\n[scroll]\nstep_pixels = 4\n', ['band', 'left', 9],
   '[band]\nrow = 70\nleft = 9\n\n# the scroll\n[scroll]\nstep_pixels = 4\n'],
  ['a missing table at the end', '[show]\nclosing_line = "bye"', ['band', 'right', 100],
   '[show]\nclosing_line = "bye"\n\n[band]\nright = 100\n'],
  ['an empty file', '', ['show', 'startup_effect', 'startup_plain'], '[show]\nstartup_effect = "startup_plain"\n'],
  ['a header with blanks and a comment; a same-named key elsewhere untouched',
   '[scroll]\nright = 1\n [ band ]  # the band\nright = 2\n', ['band', 'right', 3],
   '[scroll]\nright = 1\n [ band ]  # the band\nright = 3\n'],
  ['a string that needs escapes', '[show]\n', ['show', 'closing_line', 'say "hi" \\ bye'],
   '[show]\nclosing_line = "say \\"hi\\" \\\\ bye"\n'],
];
for (const [what, text, [table, key, value], want] of cases) {
  assert.equal(setValue(text, table, key, value), want, what);
  assert.equal(getValue(want, table, key), value, `${what}: read back`);
}

// The second [[cycle]] table, by its index.
const cycles = '[[cycle]]\nfirst = 1\nlast = 2\n\n[[cycle]]  # embers\nfirst = 9\nlast = 11\nmode = "up"\n';
assert.equal(arrayCount(cycles, 'cycle'), 2);
assert.equal(setValue(cycles, 'cycle', 'last', 40, 1), cycles.replace('last = 11', 'last = 40'));
assert.equal(getValue(cycles, 'cycle', 'mode', 1), 'up');
assert.equal(getValue(cycles, 'cycle', 'mode', 0), undefined);
assert.equal(setValue(cycles, 'cycle', 'speed', 5, 0), cycles.replace('last = 2\n', 'last = 2\nspeed = 5\n'));
// A comment that names a table is no table.
assert.equal(arrayCount('# without a [[cycle]] here\n', 'cycle'), 0);
const appended = appendArrayTable('[band]\nrow = 1\n', 'cycle', [['slot', 3], ['mode', 'down']]);
assert.equal(appended, '[band]\nrow = 1\n\n[[cycle]]\nslot = 3\nmode = "down"\n');
assert.equal(getValue(appended, 'cycle', 'slot', 0), 3);
console.log('toml_lines_test: all passed');
