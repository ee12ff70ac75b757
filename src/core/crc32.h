// CRC-32 with the zlib polynomial (reflected 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF), the checksum the presentation file carries. Kept
// here as a small table so that every build, the WebAssembly one included,
// checks files the same way without zlib.
#pragma once

#include <cstdint>
#include <span>

namespace marquee {

// The CRC-32 of bytes, continuing from crc (0 to start).
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace marquee
