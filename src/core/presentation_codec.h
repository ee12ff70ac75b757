// The presentation file (.mqp) as bytes: a 20-byte header and the records,
// little endian, in their stored order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee {

inline constexpr uint32_t k_presentation_header_bytes = 20;
inline constexpr uint32_t k_presentation_payload_bytes = 104994;
inline constexpr uint32_t k_presentation_file_bytes =
    k_presentation_header_bytes + k_presentation_payload_bytes;
inline constexpr uint16_t k_presentation_version = 1;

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
static_assert(k_offset_closing_line + sizeof(ClosingLine) == k_presentation_file_bytes);

std::vector<uint8_t> encode_presentation(const PresentationData& data);

// Fills data from a whole file's bytes. On a fault returns false and says
// what is wrong in error (without the file name).
bool decode_presentation(std::span<const uint8_t> bytes, PresentationData& data,
                         std::string& error);

}  // namespace marquee
