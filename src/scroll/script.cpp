/*
 * Turns the script text into characters to show, carrying out the bracketed commands found between
 * them. read_commands takes a byte, picks a group by its letter and a routine by its sub-letter,
 * and the routine pulls its own arguments through read_argument. All reading goes through
 * next_text_char, so the position in the show's data and the pass's read budget advance together.
 * Routines change the show's state at once, before the character that follows them is returned.
 */
#include "scroll/script.h"

#include <algorithm>

#include "cycle/cycle.h"
#include "hw/operations.h"
#include "scroll/font.h"
#include "tune/tune.h"

namespace marquee {

uint8_t next_text_char(ScriptReader& reader) {
  PresentationData& d = reader.show.data;
  // Stops at zero: the unsigned count would otherwise wrap and the pass would no longer count as
  // exhausted.
  if (reader.reads_left > 0) --reader.reads_left;
  ++d.read_index;
  // The index moves before the read, so -1 stands for "byte 0 is next".
  if (d.read_index < 0 || d.read_index >= static_cast<int16_t>(k_scroll_text_bytes))
    d.read_index = 0;
  return d.scroll_text[static_cast<uint32_t>(d.read_index)];
}

uint16_t read_decimal(const PresentationData& data) {
  // An argument keeps at most four characters, so at most four digits count
  // and the value never exceeds 9999.
  uint16_t value = 0;
  // The first non-digit ends the number: "12]" gives 1, then 12, and an argument with no leading
  // digit gives 0.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t c = data.argument_buffer[i];
    if (c < '0' || c > '9') break;
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
  }
  return value;
}

uint16_t read_argument(ScriptReader& reader) {
  PresentationData& d = reader.show.data;
  // The ArgumentBuffer keeps the first four characters and the one that
  // ended the argument; characters past the fourth are read and dropped.
  uint8_t c = next_text_char(reader);
  d.argument_buffer[0] = c;
  // The first character is stored untested, so an argument needs at least one character before its
  // "," or "]".
  uint32_t stored = 1;
  while (true) {
    c = next_text_char(reader);
    if (c == ',' || c == ']' || reader.exhausted()) break;
    if (stored < 4) d.argument_buffer[stored++] = c;
  }
  // The buffer needs five bytes, as stored can be 4 here. After a shorter argument this character
  // keeps read_decimal from running into digits left by an earlier one.
  d.argument_buffer[stored] = c;
  // Steps back so that read_commands can read the "]" itself as the end of the command. At byte 0
  // this leaves -1, which the next read turns into 0 again.
  if (c == ']') --d.read_index;
  return read_decimal(d);
}

// Case counts, and a zero byte matches nothing because the list's own terminator ends the search.
int find_letter(uint8_t letter, const char* list) {
  for (int i = 0; list[i] != 0; ++i)
    if (static_cast<uint8_t>(list[i]) == letter) return i;
  return -1;
}

namespace {

using Routine = void (*)(ScriptReader&);

uint8_t low8(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint16_t arg(ScriptReader& r) { return read_argument(r); }

// ---- C: cycle slots ------------------------------------------------------

void command_cc(ScriptReader& r) {
  // Separate declarations fix the reading order; calls to arg placed directly in the argument list
  // could run in any order.
  const uint16_t slot = arg(r), first = arg(r), last = arg(r), mode = arg(r), speed = arg(r);
  cycle_set_all(r.show.data.cycle_slots, slot, first, last, mode, speed);
}
void command_cs(ScriptReader& r) {
  const uint16_t slot = arg(r), v = arg(r);
  cycle_set_speed(r.show.data.cycle_slots, slot, v);
}
void command_cd(ScriptReader& r) {
  const uint16_t slot = arg(r), v = arg(r);
  cycle_set_mode(r.show.data.cycle_slots, slot, v);
}
void command_cf(ScriptReader& r) {
  const uint16_t slot = arg(r), v = arg(r);
  cycle_set_first(r.show.data.cycle_slots, slot, v);
}
void command_cl(ScriptReader& r) {
  const uint16_t slot = arg(r), v = arg(r);
  cycle_set_last(r.show.data.cycle_slots, slot, v);
}

// ---- M, P: music and palette ---------------------------------------------

void command_m(ScriptReader& r) { set_music(r.show, arg(r)); }

void command_pc(ScriptReader& r) {
  const uint16_t index = arg(r), red = arg(r), green = arg(r), blue = arg(r);
  palette_set_colour(r.show.machine, index, red, green, blue);
}
void command_pr(ScriptReader& r) {
  const uint16_t first = arg(r), count = arg(r);
  palette_restore(r.show.machine, r.show.data.picture, first, count);
}

// ---- T: text, font and band ----------------------------------------------

void command_tf(ScriptReader& r) {
  r.show.data.font_state.font_code = low8(arg(r));
  // Also centres the top margin again, so a Tv margin lasts only until the next Tf, Td or Ts.
  update_font_metrics(r.show);
}
void command_td(ScriptReader& r) {
  r.show.data.font_state.double_height = low8(arg(r));
  update_font_metrics(r.show);
}
void command_ts(ScriptReader& r) {
  // Speeds 0..3 give 2, 4, 8, 8 pixels a frame; faster ones give 8 too.
  const uint16_t speed = arg(r);
  r.show.data.scroll_state.step_pixels = speed >= 2 ? 8 : static_cast<uint16_t>((speed + 1) * 2);
  // row_words depends on the step and has to follow it.
  update_font_metrics(r.show);
}
void command_tc(ScriptReader& r) { r.show.data.glyph_colours.fill(low8(arg(r))); }
void command_ti(ScriptReader& r) {
  const uint16_t pattern = arg(r), start = arg(r);
  const uint8_t size = PatternSizes[effective_pattern(pattern)];
  // The ramp must be in place before build_colour_table copies colours out of it. Values wrap at
  // 256: start 254 gives 254, 255, 0.
  for (uint32_t i = 0; i <= size; ++i)
    r.show.data.palette_scratch[i] = static_cast<uint8_t>(start + i);
  build_colour_table(r.show.data, pattern);
}
void command_tg(ScriptReader& r) {
  const uint16_t pattern = arg(r);
  const uint8_t size = PatternSizes[effective_pattern(pattern)];
  // The pattern decides how many colours are read, so the script must supply exactly that many.
  for (uint32_t i = 0; i < size; ++i) r.show.data.palette_scratch[i] = low8(arg(r));
  build_colour_table(r.show.data, pattern);
}
void command_tw(ScriptReader& r) {
  uint8_t& motion = r.show.data.scroll_band.band_motion;
  const uint8_t v = low8(arg(r));
  // 3 toggles on the lowest bit: 1 becomes 0, while 0 or 4 becomes 1.
  motion = v == 3 ? static_cast<uint8_t>(1 - (motion & 1)) : v;
}
void command_tl(ScriptReader& r) { r.show.data.scroll_band.band_left = arg(r); }
void command_tr(ScriptReader& r) { r.show.data.scroll_band.band_right = arg(r); }
void command_tt(ScriptReader& r) { r.show.data.scroll_band.band_top = arg(r); }
void command_tb(ScriptReader& r) { r.show.data.scroll_band.band_bottom = arg(r); }
void command_tm(ScriptReader& r) {
  // The first argument goes to slot 7, the last to slot 0.
  for (int slot = 7; slot >= 0; --slot) r.show.data.protected_colours[slot] = arg(r);
}
// With 16 glyph rows, a margin of 20 leaves room for 12 of them.
void command_tv(ScriptReader& r) { r.show.data.font_state.top_margin = arg(r); }

// ---- S: screen -----------------------------------------------------------

void command_sb(ScriptReader& r) {
  if (low8(arg(r)) == 0)
    hw::display_off(r.show.machine);
  else
    hw::display_on(r.show.machine);
}
void command_sw(ScriptReader& r) { hw::delay_units(r.show.machine, arg(r)); }

// Each routine stands at the position of its sub-letter in the matching letter list; a letter
// added there needs its routine at the same place here.
constexpr Routine k_cycle_routines[] = {command_cc, command_cs, command_cd, command_cf, command_cl};
constexpr Routine k_palette_routines[] = {command_pc, command_pr};
constexpr Routine k_text_routines[] = {command_tf, command_td, command_ts, command_tc, command_ti,
                                       command_tg, command_tw, command_tl, command_tr, command_tt,
                                       command_tb, command_tm, command_tv};
constexpr Routine k_screen_routines[] = {command_sb, command_sw};

struct Group {
  const char* letters;
  const Routine* routines;
};

// In the order of GroupLetters; M has no sub-letters.
constexpr Group k_groups[] = {{CycleLetters, k_cycle_routines},
                              {nullptr, nullptr},
                              {PaletteLetters, k_palette_routines},
                              {TextLetters, k_text_routines},
                              {ScreenLetters, k_screen_routines}};

}  // namespace

int read_commands(ScriptReader& reader, uint8_t c) {
  while (true) {
    // Tested before c is used, so a pass that ran out inside a command ends here even if c is an
    // ordinary character.
    if (reader.exhausted()) return k_end_mark;
    if (c != '[') return c;
    const uint8_t d = next_text_char(reader);
    if (d == '[') return '[';
    if (d == 'E') {
      for (char expected : {'N', 'D', ']'}) {
        const uint8_t e = next_text_char(reader);
        // A failed match shows the character that broke it and drops those before it: "[EXT" goes
        // on with "X".
        if (e != static_cast<uint8_t>(expected)) return e;
      }
      return k_end_mark;
    }
    const int group = find_letter(d, GroupLetters);
    if (group < 0) return d;
    const uint8_t sub = next_text_char(reader);
    if (k_groups[group].letters == nullptr) {
      // For M, sub was already the separator, so the argument comes next.
      command_m(reader);
      next_text_char(reader);
    } else {
      const int which = find_letter(sub, k_groups[group].letters);
      if (which >= 0) {
        next_text_char(reader);  // the separator
        // The routine must read as many arguments as the script gives. With "[Cs,1,2,3]" the
        // closing read takes the "3" and the "]" is shown as text.
        k_groups[group].routines[which](reader);
        next_text_char(reader);  // the closing "]"
      }
    }
    // An unknown sub-letter skips nothing further: after "[Cx,1]" the text goes on with ",1]".
    c = next_text_char(reader);
  }
}

}  // namespace marquee
