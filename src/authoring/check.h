// The value checks of a presentation: every stored value the show treats as
// out of range, or whose effect it leaves open, is a warning that says what
// the show will do with it. The checks work on the records; where a value
// came from (a byte of a .mqp, a key of show.toml) is the caller's to say.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "authoring/diagnostics.h"
#include "core/presentation.h"
#include "core/presentation_codec.h"

namespace marquee::authoring {

// The stored fields that a value check can point at.
enum class Field : uint8_t {
  startup_effect,
  opening_transition,
  closing_transition,
  cycle_first,  // index: the slot
  cycle_last,
  cycle_speed,
  cycle_mode,
  note_count,
  band_row,
  band_top,
  band_bottom,
  band_left,
  band_right,
  band_motion,
  glyph_colours,  // index: the entry of the table
  step_pixels,
  font_code,
  protected_colours,  // index: the slot
  palette,            // index: the byte of the palette, 3 x entry + component
};

// Where a field's value came from, and the name a message gives it. A value
// that could not be read (an error has said why) is unread: the field holds
// a stand-in, and no check speaks of it or of a value it is weighed against.
struct FieldPlace {
  SourcePosition where;
  std::string name;
  bool unread = false;
};
using PlaceOfField = std::function<FieldPlace(Field field, int index)>;

// Warnings for every value of the records (settings, cycle slots, tune
// header, band, glyph colours, scroll and font state, protected colours)
// that the show treats as out of range.
void check_values(const PresentationData& data, const PlaceOfField& place, Diagnostics& diag);

// A field's place in a presentation file: line 1, column its byte offset + 1,
// named "Record.field (byte N)".
FieldPlace place_in_file(const std::string& file, Field field, int index);
// The byte offset of a field in a presentation file.
uint32_t file_offset(Field field, int index);

// Checks a presentation file's bytes: a file that cannot be read is one
// error; otherwise the value checks, the script's and the tune's, with
// positions as record, field and byte offset, in the order of the bytes.
// Fills data when the file is valid.
void check_presentation_file(const std::string& path, std::span<const uint8_t> bytes,
                             PresentationData& data, Diagnostics& diag);

}  // namespace marquee::authoring
