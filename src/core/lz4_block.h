// The LZ4 block format, decoded: the DOS program carries its presentation
// as one block, and both the DOS player and the tool read it back. Every
// read stays inside the input and every write inside the output, so a
// damaged block ends in an error, never past either buffer.
#pragma once

#include <cstdint>

namespace marquee {

enum class Lz4Status : uint8_t {
  ok,
  truncated,   // the block ends inside a sequence
  bad_offset,  // a match reaches back before the output's start
  too_long,    // the block decodes to more than the output holds
};

// Decodes the block of in_bytes bytes at in into out, which holds
// out_capacity bytes; out_bytes is what was written. On an error out holds
// the bytes decoded before it and out_bytes counts them.
Lz4Status lz4_decode_block(const uint8_t* in, uint32_t in_bytes, uint8_t* out,
                           uint32_t out_capacity, uint32_t& out_bytes);

}  // namespace marquee
