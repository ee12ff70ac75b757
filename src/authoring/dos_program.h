// The show as a DOS program: an MZ executable whose load image is the DOS
// player, then the presentation file compressed as one LZ4 block, then a
// trailer that names where the block is and its CRC-32, so that DOS loads
// the whole show and the player opens no file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marquee::authoring {

// True when this build embeds the DOS player.
bool have_dos_player();

// The DOS player this build embeds; empty when it has none.
std::span<const uint8_t> dos_player_image();

// Whether bytes are a DOS program as make_dos_program writes one: an MZ
// header and the trailer.
bool is_dos_program(std::span<const uint8_t> bytes);

// What a DOS program holds, for info.
struct DosProgramParts {
  uint32_t player_bytes = 0;        // the player's part of the load image
  uint32_t compressed_bytes = 0;    // the LZ4 block
  uint32_t presentation_bytes = 0;  // the presentation file it holds
};

// The presentation file a DOS program carries, decompressed and checked
// (the trailer, its CRC-32, the block). False with a message that says what
// is wrong when it carries none or is damaged; the file's own checks are
// the decoder's.
bool read_dos_program(std::span<const uint8_t> program, std::vector<uint8_t>& presentation_file,
                      DosProgramParts& parts, std::string& error);

// The DOS program that plays a presentation file's bytes, with player as
// its player (dos_player_image() in the tool). False, with a message that
// says what to do, when player is empty.
bool make_dos_program(std::span<const uint8_t> player, std::span<const uint8_t> presentation_file,
                      std::vector<uint8_t>& program, std::string& error);

}  // namespace marquee::authoring
