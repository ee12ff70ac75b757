// What the DOS player and the tool that writes DOS programs agree on: where
// the player carries the slot that finds its presentation, and the trailer
// that ends the load image. All fields are little endian.
//
//   load image: the player | the LZ4 block | the trailer
//
//   slot (in the player, at k_dos_slot_offset)
//     0  4  k_dos_slot_magic
//     4  2  the stack pointer the player starts on (the MZ header's SP)
//     6  2  zero
//     8  4  where the trailer starts in the load image; 0 in a bare player
//
//   trailer (the last k_dos_trailer_bytes of the load image)
//     0  8  k_dos_trailer_magic
//     8  4  where the block starts in the load image
//    12  4  the block's size
//    16  4  the presentation file's size, decoded
//    20  4  CRC-32 of the block
#pragma once

#include <cstdint>

namespace marquee {

inline constexpr uint32_t k_dos_slot_offset = 4;
inline constexpr uint32_t k_dos_slot_bytes = 12;
inline constexpr uint8_t k_dos_slot_magic[4] = {'M', 'Q', 'S', 'L'};
inline constexpr uint32_t k_dos_slot_stack_at = 4;
inline constexpr uint32_t k_dos_slot_trailer_at = 8;

inline constexpr uint32_t k_dos_trailer_bytes = 24;
inline constexpr uint8_t k_dos_trailer_magic[8] = {'M', 'Q', 'D', 'O', 'S', 'L', 'Z', 0x1A};
inline constexpr uint32_t k_dos_trailer_block_at = 8;
inline constexpr uint32_t k_dos_trailer_block_size_at = 12;
inline constexpr uint32_t k_dos_trailer_file_size_at = 16;
inline constexpr uint32_t k_dos_trailer_crc_at = 20;

inline uint32_t dos_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace marquee
