// The presentation file's records: the one list of their fields in file
// order, and the reader that checks a whole file and fills PresentationData
// from it without allocating, returning what is wrong as a code. The
// hosted codec words the codes as messages; the DOS player reads its show
// through the same reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/presentation.h"

namespace marquee {

inline constexpr uint32_t k_presentation_header_bytes = 20;
// The first 8 bytes of every presentation file: "MARQUEE" and Ctrl-Z.
inline constexpr uint8_t k_presentation_magic[8] = {0x4D, 0x41, 0x52, 0x51, 0x55, 0x45, 0x45, 0x1A};
// The records every version holds, and a version-1 file's whole size.
inline constexpr uint32_t k_presentation_payload_bytes = 104994;
inline constexpr uint32_t k_presentation_file_bytes =
    k_presentation_header_bytes + k_presentation_payload_bytes;
// The versions this program reads; it writes the newest when the show has
// a title or an author, and the first otherwise.
inline constexpr uint16_t k_first_presentation_version = 1;
inline constexpr uint16_t k_presentation_version = 2;
inline constexpr uint32_t k_metadata_length_bytes = 2;
// The largest file any version can be: a version-2 file with a full record.
inline constexpr uint32_t k_presentation_max_file_bytes =
    k_presentation_file_bytes + k_metadata_length_bytes + k_metadata_bytes;

// The payload: every stored field in file order. The writer and the reader
// both walk this list, so the layout is written down once.
template <typename Io, typename Data>
void records(Io& io, Data& d) {
  io.u8(d.show_settings.startup_effect);
  io.u8(d.show_settings.opening_transition);
  io.u8(d.show_settings.closing_transition);
  io.bytes(d.cycle_slots.first);
  io.bytes(d.cycle_slots.last);
  io.bytes(d.cycle_slots.speed);
  io.bytes(d.cycle_slots.mode);
  io.bytes(d.cycle_slots.counter);
  io.bytes(d.tune.bytes);
  io.u16(d.scroll_band.band_row);
  io.u16(d.scroll_band.band_top);
  io.u16(d.scroll_band.band_bottom);
  io.u16(d.scroll_band.band_left);
  io.u16(d.scroll_band.band_right);
  io.u8(d.scroll_band.band_motion);
  io.bytes(d.glyph_colours);
  io.u16(d.scroll_state.step_pixels);
  io.u16(d.scroll_state.row_words);
  io.i16(d.scroll_state.pixels_since_glyph);
  io.u16(d.font_state.top_margin);
  io.u8(d.font_state.font_code);
  io.u8(d.font_state.double_height);
  io.u16(d.font_state.glyph_rows);
  for (auto& v : d.protected_colours) io.u16(v);
  io.bytes(d.scroll_text);
  for (auto& pattern : d.gradient_patterns) io.bytes(pattern);
  for (auto& bank : d.font_banks) io.bytes(bank);
  io.bytes(d.picture.palette);
  io.bytes(d.picture.pixels);
  io.bytes(d.closing_line);
}

enum class RecordStatus : uint8_t {
  ok,
  no_signature,       // shorter than the header, or not MARQUEE and Ctrl-Z
  bad_version,        // version outside the ones this program reads
  size_mismatch,      // the header's payload size is not what the file holds
  size_out_of_range,  // a payload size no file of its version has
  crc_mismatch,       // the payload's CRC-32 is not the header's
  metadata_length,    // the metadata record's length is not what follows it
  metadata_no_nul,    // no NUL between the title and the author
};

// What the reader found: the status, and the figures its message names.
struct RecordCheck {
  RecordStatus status = RecordStatus::ok;
  uint16_t version = 0;
  uint32_t payload_bytes = 0;  // as the header gives it
  uint32_t held_bytes = 0;     // as the file holds it, after the header
  uint32_t least_bytes = 0;    // the payload sizes the version allows
  uint32_t most_bytes = 0;
  uint32_t metadata_length = 0;  // as the record gives it
  uint32_t metadata_held = 0;    // the bytes after its length
};

// Checks a whole file of bytes bytes: header, version, sizes, CRC-32, and
// the metadata record's shape (not its text).
RecordCheck check_presentation(const uint8_t* file, std::size_t bytes);

// Fills data's stored records and metadata from a file of bytes bytes that
// check_presentation passed as `passed`; every read stays inside the file.
// Returns false, with data untouched, when passed is not a pass of a file
// this size.
bool read_records(const uint8_t* file, std::size_t bytes, const RecordCheck& passed,
                  PresentationData& data);

}  // namespace marquee
