// The presentation file (.mqp) as bytes: a 20-byte header and the records,
// little endian, in their stored order. A show with a title or an author
// is a version-2 file: the same records, then the metadata record (a
// 16-bit length, then the title, a NUL and the author), which the payload
// size and the CRC-32 cover too. A show with neither is a version-1 file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/presentation.h"
#include "core/presentation_records.h"

namespace marquee {

// Where each record starts in the file, header included.
inline constexpr uint32_t k_offset_settings = 20;
inline constexpr uint32_t k_offset_cycle_slots = 23;
inline constexpr uint32_t k_offset_tune = 103;
inline constexpr uint32_t k_offset_band = 10103;
inline constexpr uint32_t k_offset_glyph_colours = 10114;
inline constexpr uint32_t k_offset_scroll_state = 10370;
inline constexpr uint32_t k_offset_font_state = 10376;
inline constexpr uint32_t k_offset_protected = 10382;
inline constexpr uint32_t k_offset_scroll_text = 10398;
inline constexpr uint32_t k_offset_gradients = 17398;
inline constexpr uint32_t k_offset_font_banks = 19702;
inline constexpr uint32_t k_offset_picture = 40182;
inline constexpr uint32_t k_offset_closing_line = 104950;
inline constexpr uint32_t k_offset_metadata = 105014;  // version 2 only
static_assert(k_offset_closing_line + sizeof(ClosingLine) == k_offset_metadata);
static_assert(k_offset_metadata == k_presentation_file_bytes);

// Version 2 when data.metadata holds a record, version 1 otherwise.
std::vector<uint8_t> encode_presentation(const PresentationData& data);

// Fills data from a whole file's bytes of either version. On a fault
// (the metadata record's included) returns false, leaves data as it was and
// says what is wrong in error (without the file name).
bool decode_presentation(std::span<const uint8_t> bytes, PresentationData& data,
                         std::string& error);

}  // namespace marquee
