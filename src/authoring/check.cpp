#include "authoring/check.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "authoring/text/script_scan.h"
#include "authoring/text/text_formats.h"
#include "core/presentation_codec.h"

namespace marquee::authoring {

namespace {

std::string num(unsigned v) { return std::to_string(v); }

struct Checker {
  const PresentationData& d;
  const PlaceOfField& place;
  Diagnostics& diag;

  // A warning at field f; none when f, or a field in `against` that the
  // check weighs it against (with its index), could not be read.
  void warn(Field f, int index, const std::string& message,
            std::initializer_list<std::pair<Field, int>> against = {}) {
    const FieldPlace p = place(f, index);
    if (p.unread) return;
    for (auto [other, other_index] : against)
      if (place(other, other_index).unread) return;
    diag.warning(p.where, p.name + " " + message);
  }

  void settings() {
    const ShowSettings& s = d.show_settings;
    if (s.startup_effect > 3)
      warn(Field::startup_effect, 0,
           "is " + num(s.startup_effect) +
               ", not one of the start-up effects 0..3: the show starts as startup_plain does "
               "and shows the closing line once");
    const std::pair<Field, uint8_t> transitions[] = {
        {Field::opening_transition, s.opening_transition},
        {Field::closing_transition, s.closing_transition}};
    for (auto [f, v] : transitions)
      if (v > 10)
        warn(f, 0,
             "is " + num(v) +
                 ", not one of the transitions 0..10: the show runs copy_at_once instead");
  }

  void cycle_slots() {
    const CycleSlotTable& t = d.cycle_slots;
    for (int i = 0; i < CycleSlotTable::k_slots; ++i) {
      if (t.mode[i] == 2) continue;
      if (t.mode[i] > 2)
        warn(Field::cycle_mode, i,
             "is " + num(t.mode[i]) +
                 ", not 0 (down), 1 (up) or 2 (off): the slot rotates down as mode 0 does");
      // A slot in mode 2 is off: the rest is weighed only when the mode is known.
      if (t.first[i] == t.last[i])
        warn(Field::cycle_first, i,
             "equals last (" + num(t.first[i]) +
                 "): the slot rotates the 255 other entries of the palette as one ring",
             {{Field::cycle_last, i}, {Field::cycle_mode, i}});
      else if (t.first[i] > t.last[i])
        warn(Field::cycle_first, i,
             "is " + num(t.first[i]) + ", past last " + num(t.last[i]) +
                 ": the range wraps from entry 255 to entry 0",
             {{Field::cycle_last, i}, {Field::cycle_mode, i}});
      if (t.speed[i] > 127)
        warn(Field::cycle_speed, i,
             "is " + num(t.speed[i]) +
                 ", which the show reads as a negative number: the slot steps every frame",
             {{Field::cycle_mode, i}});
    }
  }

  void band() {
    const ScrollBand& b = d.scroll_band;
    if (b.band_row > 166)
      warn(Field::band_row, 0,
           "is " + num(b.band_row) +
               ", past row 166: the band is drawn at row 166, the lowest where its 34 rows "
               "fit on the screen");
    const bool moving = b.band_motion != 4;
    if (moving && b.band_bottom > 167)
      warn(Field::band_bottom, 0,
           "is " + num(b.band_bottom) +
               ", past row 167: a band moving down goes past row 166 and is drawn at row 166 "
               "there",
           {{Field::band_motion, 0}});
    if (moving && b.band_top >= b.band_bottom)
      warn(Field::band_top, 0,
           "is " + num(b.band_top) + ", not above bottom " + num(b.band_bottom) +
               ": a moving band has no rows between them and turns at every frame once it "
               "reaches them",
           {{Field::band_bottom, 0}, {Field::band_motion, 0}});
    if (b.band_right > 320)
      warn(Field::band_right, 0,
           "is " + num(b.band_right) +
               ", past column 320: text is laid over columns up to "
               "319 only");
    if (b.band_left >= b.band_right)
      warn(Field::band_left, 0,
           "is " + num(b.band_left) + ", not left of right " + num(b.band_right) +
               ": no scroll text is shown",
           {{Field::band_right, 0}});
    if (b.band_motion != 0 && b.band_motion != 1 && b.band_motion != 4)
      warn(Field::band_motion, 0,
           "is " + num(b.band_motion) +
               ", not 0 (down), 1 (up) or 4 (still): the band moves up as with 1");
  }

  void scroll() {
    const uint16_t step = d.scroll_state.step_pixels;
    // The message gives the largest of 2, 4 and 8 that is not above the value, and 2 for anything
    // smaller: 6 moves 4 pixels, 0 moves 2 and 300 moves 8.
    if (step != 2 && step != 4 && step != 8)
      warn(Field::step_pixels, 0,
           "is " + num(step) + ", not 2, 4 or 8: the text moves " +
               num(step >= 8   ? 8u
                   : step >= 4 ? 4u
                               : 2u) +
               " pixels a frame");
    if (d.font_state.font_code > 7)
      warn(Field::font_code, 0,
           "is " + num(d.font_state.font_code) + ", above 7: the show draws with font 7");
    for (int i = 0; i < 8; ++i) {
      const uint16_t c = d.protected_colours[i];
      // The unused mark lies outside 0..255 as well, so it needs its own exception; without it
      // every free slot would warn.
      if (c > 255 && c != k_nothing_protected)
        warn(Field::protected_colours, i,
             "is " + num(c) +
                 ", which is no colour: it guards nothing, as 277 (the unused mark) does");
    }
  }

  // The DAC keeps the low 6 bits of each component it is given.
  void palette() {
    // One warning covers the whole palette, placed at the first wide byte, since a palette of
    // 8-bit components could otherwise give hundreds. Byte 302 is component 2 of entry 100, and a
    // value of 70 there is kept as 6.
    const auto& pal = d.picture.palette;
    int wide = 0, first = -1;
    for (int i = 0; i < 768; ++i)
      if (pal[i] > 63) {
        ++wide;
        if (first < 0) first = i;
      }
    if (wide == 0) return;
    warn(Field::palette, first,
         "holds " + num(pal[first]) + " for component " + num(first % 3) + " of entry " +
             num(first / 3) + ", above 63: the DAC keeps its low 6 bits (" + num(pal[first] & 63u) +
             ")" +
             (wide > 1 ? "; " + num(static_cast<unsigned>(wide)) + " components are so" : ""));
  }

  // The entries whose colour the show changes from the picture's: those a
  // Pc command of the script sets, and those an active cycle slot whose
  // range holds a colour other than black moves colours into.
  std::array<bool, 256> entries_given_colours() const {
    std::array<bool, 256> given{};
    for (const ScannedCommand& c : scan_script(d.scroll_text).commands)
      if (c.event == ScriptEvent::command && c.group == 'P' && c.sub == 'c' && !c.arguments.empty())
        given[c.arguments[0].value & 0xFF] = true;
    const auto& pal = d.picture.palette;
    const CycleSlotTable& t = d.cycle_slots;
    for (int s = 0; s < CycleSlotTable::k_slots; ++s) {
      if (t.mode[s] == 2) continue;
      // first = last rotates the whole palette; first > last wraps past 255.
      const auto in_range = [&](int e) {
        return t.first[s] == t.last[s] ||
               (t.first[s] < t.last[s] ? e >= t.first[s] && e <= t.last[s]
                                       : e >= t.first[s] || e <= t.last[s]);
      };
      bool coloured = false;
      for (int e = 0; e < 256; ++e)
        coloured = coloured || (in_range(e) && (pal[3 * e] | pal[3 * e + 1] | pal[3 * e + 2]) != 0);
      if (coloured)
        for (int e = 0; e < 256; ++e) given[e] = given[e] || in_range(e);
    }
    return given;
  }

  // The scroll text shows in the picture's colours: one whose palette entry
  // equals entry 0 (an importer leaves the entries no pixel uses at 0) does
  // not show against a background of entry 0, and one left black for the
  // script's own colours (a converted picture's kept entries) draws black
  // until something gives the entry a colour.
  void glyph_colours() {
    std::array<bool, 256> used{};
    for (uint8_t p : d.picture.pixels) used[p] = true;
    std::array<bool, 256> told{};
    const auto& pal = d.picture.palette;
    std::optional<std::array<bool, 256>> given;
    for (int i = 0; i < 256; ++i) {
      const uint8_t c = d.glyph_colours[i];
      if (told[c]) continue;
      told[c] = true;
      if (pal[3 * c] != pal[0] || pal[3 * c + 1] != pal[1] || pal[3 * c + 2] != pal[2]) {
        if ((pal[3 * c] | pal[3 * c + 1] | pal[3 * c + 2]) != 0 || used[c]) continue;
        if (!given) given = entries_given_colours();
        if ((*given)[c]) continue;
        warn(Field::glyph_colours, i,
             "holds colour " + num(c) +
                 ", an entry that stays black (its palette entry is 0,0,0 and no pixel of the "
                 "picture uses it): that part of the scroll text is drawn black; give the "
                 "entry a colour (marquee-tool picture --palette, or Pc in the script)");
        continue;
      }
      std::string what = c == 0 ? ", entry 0 itself" : ", whose palette entry equals entry 0";
      if (c != 0 && !used[c]) what += " (no pixel of the picture uses it)";
      const std::string message =
          "holds colour " + num(c) + what +
          ": that part of the scroll text does not show where the picture has entry 0";
      // Colour 0 is entry 0 whatever the palette holds; another is weighed
      // against the palette.
      if (c == 0)
        warn(Field::glyph_colours, i, message);
      else
        warn(Field::glyph_colours, i, message, {{Field::palette, 3 * c}, {Field::palette, 0}});
    }
  }
};

// A stride of 0 marks a field with a single value: its index then adds nothing to the offset, and
// place_in_file leaves it out of the name.
struct FieldInfo {
  const char* name;
  uint32_t offset;
  uint32_t stride;  // bytes from one index to the next
};

// These offsets must follow the file layout by hand. The cycle slots are stored as four runs of 16
// bytes, not slot by slot, so the mode of slot 3 is at k_offset_cycle_slots + 51. With no default
// case, a compiler that checks enum switches can point out a Field that has no entry here.
FieldInfo info_of(Field f) {
  switch (f) {
    case Field::startup_effect: return {"ShowSettings.startup_effect", k_offset_settings, 0};
    case Field::opening_transition:
      return {"ShowSettings.opening_transition", k_offset_settings + 1, 0};
    case Field::closing_transition:
      return {"ShowSettings.closing_transition", k_offset_settings + 2, 0};
    case Field::cycle_first: return {"CycleSlot.first", k_offset_cycle_slots, 1};
    case Field::cycle_last: return {"CycleSlot.last", k_offset_cycle_slots + 16, 1};
    case Field::cycle_speed: return {"CycleSlot.speed", k_offset_cycle_slots + 32, 1};
    case Field::cycle_mode: return {"CycleSlot.mode", k_offset_cycle_slots + 48, 1};
    case Field::note_count: return {"Tune.note_count", k_offset_tune + 20, 0};
    case Field::band_row: return {"ScrollBand.band_row", k_offset_band, 0};
    case Field::band_top: return {"ScrollBand.band_top", k_offset_band + 2, 0};
    case Field::band_bottom: return {"ScrollBand.band_bottom", k_offset_band + 4, 0};
    case Field::band_left: return {"ScrollBand.band_left", k_offset_band + 6, 0};
    case Field::band_right: return {"ScrollBand.band_right", k_offset_band + 8, 0};
    case Field::band_motion: return {"ScrollBand.band_motion", k_offset_band + 10, 0};
    case Field::glyph_colours: return {"GlyphColourTable", k_offset_glyph_colours, 1};
    case Field::step_pixels: return {"ScrollState.step_pixels", k_offset_scroll_state, 0};
    case Field::font_code: return {"FontState.font_code", k_offset_font_state + 2, 0};
    case Field::protected_colours: return {"ProtectedColours", k_offset_protected, 2};
    case Field::palette: return {"Picture.palette", k_offset_picture, 1};
  }
  return {"?", 0, 0};
}

}  // namespace

// protected_colours[3] is 6 bytes past k_offset_protected, as each entry takes 2 bytes.
uint32_t file_offset(Field field, int index) {
  const FieldInfo f = info_of(field);
  return f.offset + f.stride * static_cast<uint32_t>(index);
}

// The column counts from 1 but the byte in the name from 0, so offset 100 gives column 101 and
// "(byte 100)".
FieldPlace place_in_file(const std::string& file, Field field, int index) {
  const FieldInfo f = info_of(field);
  const uint32_t offset = file_offset(field, index);
  std::string name = f.name;
  if (f.stride != 0) name += "[" + std::to_string(index) + "]";
  name += " (byte " + std::to_string(offset) + ")";
  return {{file, 1, static_cast<int>(offset) + 1}, name};
}

void check_values(const PresentationData& data, const PlaceOfField& place, Diagnostics& diag) {
  Checker c{data, place, diag};
  c.settings();
  c.cycle_slots();
  c.band();
  c.scroll();
  c.glyph_colours();
  c.palette();
}

void check_presentation_file(const std::string& path, std::span<const uint8_t> bytes,
                             PresentationData& data, Diagnostics& diag) {
  std::string error;
  if (!decode_presentation(bytes, data, error)) {
    diag.error({path, 0, 0}, error);
    return;
  }
  check_values(
      data, [&](Field f, int i) { return place_in_file(path, f, i); }, diag);
  lint_script(path, data.scroll_text,
              ScriptPositions::byte_offsets(path, k_offset_scroll_text, k_scroll_text_bytes), diag);
  // The tune's checks place a record by its byte in the Tune record; in the
  // file that byte is further on, and the message names the record.
  Diagnostics tune;
  lint_tune(path, data.tune, tune);
  for (Diagnostic d : tune.all()) {
    if (d.where.line == 1) {
      d.where.column += static_cast<int>(k_offset_tune);
      d.message = "Tune (byte " + std::to_string(d.where.column - 1) + "): " + d.message;
    }
    if (d.severity == Severity::error)
      diag.error(d.where, d.message);
    else
      diag.warning(d.where, d.message);
  }
  diag.sort({path});
}

}  // namespace marquee::authoring
