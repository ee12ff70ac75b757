// A fuzz input for the whole show, laid over the built-in presentation, and
// the run it asks for. The benchmarks read the same inputs, so the slowest
// units the fuzzer keeps can be timed as they were found.
//
//   byte 0   frames to run: 300 + 200 * (byte % 8), so 300..1700
//   byte 1   0: no key; n: a key right after capture 4 * n, which starts
//            the closing transition and the end of the program
//   byte 2   0: the BIOS count starts at 0; n: it starts n ticks before
//            midnight, so the show crosses it
//   then     overlays, each: record (u8, modulo the 13 records), offset in
//            the record (u16), length (u16), that many bytes (fewer when
//            the input ends first). An overlay is cut at its record's end.
//
// The payload is rewritten and its CRC made good again, so every input is
// a well-formed file and reaches the show through the reader.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"

namespace marquee::fuzz {

// The records' sizes in file order: settings, cycle slots, tune, band,
// glyph colours, scroll state, font state, protected colours, scroll text,
// gradient patterns, font banks, picture, closing line.
inline constexpr std::array<uint32_t, 13> k_record_bytes = {3,  80,   10000, 11,    256,   6, 6,
                                                            16, 7000, 2304,  20480, 64768, 64};

constexpr uint32_t sum_of_record_bytes() {
  uint32_t total = 0;
  for (uint32_t n : k_record_bytes) total += n;
  return total;
}
static_assert(sum_of_record_bytes() == k_presentation_payload_bytes);

inline constexpr size_t k_prefix_bytes = 3;
inline constexpr uint32_t k_midnight_ticks = 1573040;

struct ShowRun {
  std::vector<uint8_t> file;  // the presentation, k_presentation_file_bytes long
  uint32_t frames = 300;
  std::optional<uint32_t> key_frame;
  uint32_t bios_ticks = 0;
};

inline uint32_t record_offset(size_t record) {
  uint32_t offset = 0;
  for (size_t i = 0; i < record; ++i) offset += k_record_bytes[i];
  return offset;
}

inline ShowRun lay_over_builtin(std::span<const uint8_t> input) {
  ShowRun run;
  const std::span<const uint8_t> builtin = builtin_presentation_file();
  run.file.assign(builtin.begin(), builtin.end());
  if (input.size() >= 1) run.frames = 300 + 200 * (input[0] % 8u);
  if (input.size() >= 2 && input[1] != 0) run.key_frame = 4u * input[1];
  if (input.size() >= 3 && input[2] != 0) run.bios_ticks = k_midnight_ticks - input[2];

  uint8_t* payload = run.file.data() + k_presentation_header_bytes;
  size_t at = k_prefix_bytes;
  while (at + 5 <= input.size()) {
    const size_t record = input[at] % k_record_bytes.size();
    const uint32_t offset = static_cast<uint32_t>(input[at + 1] | (input[at + 2] << 8));
    const size_t length = static_cast<size_t>(input[at + 3] | (input[at + 4] << 8));
    at += 5;
    const size_t given = std::min(length, input.size() - at);
    if (offset < k_record_bytes[record]) {
      const size_t room = k_record_bytes[record] - offset;
      std::memcpy(payload + record_offset(record) + offset, input.data() + at,
                  std::min(given, room));
    }
    at += given;
  }
  const auto crc = static_cast<uint32_t>(crc32(0L, payload, k_presentation_payload_bytes));
  for (int i = 0; i < 4; ++i) run.file[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return run;
}

}  // namespace marquee::fuzz
