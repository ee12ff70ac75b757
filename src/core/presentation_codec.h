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

std::vector<uint8_t> encode_presentation(const PresentationData& data);

// Fills data from a whole file's bytes. On a fault returns false and says
// what is wrong in error (without the file name).
bool decode_presentation(std::span<const uint8_t> bytes, PresentationData& data,
                         std::string& error);

}  // namespace marquee
