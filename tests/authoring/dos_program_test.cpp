// The DOS program: the MZ header DOS loads it by, the round trip of the
// show it carries, and the damage its reader refuses with a message.
#include "authoring/dos_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/crc32.h"
#include "core/dos_image.h"

namespace marquee::authoring {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A stand-in player: the slot where the real one has it, then code bytes.
Bytes stand_in_player() {
  Bytes p(600, 0x90);
  std::memcpy(p.data() + k_dos_slot_offset, k_dos_slot_magic, 4);
  p[k_dos_slot_offset + k_dos_slot_stack_at] = 0x34;
  p[k_dos_slot_offset + k_dos_slot_stack_at + 1] = 0x02;
  std::memset(p.data() + k_dos_slot_offset + k_dos_slot_trailer_at, 0, 4);
  return p;
}

Bytes builtin() {
  const auto f = builtin_presentation_file();
  return Bytes(f.begin(), f.end());
}

Bytes make(const Bytes& player, const Bytes& show) {
  Bytes program;
  std::string error;
  EXPECT_TRUE(make_dos_program(player, show, program, error)) << error;
  return program;
}

TEST(DosProgram, HeaderLoadsThePlayerAndTheShowAtTheImageStart) {
  const Bytes player = stand_in_player();
  const Bytes program = make(player, builtin());
  ASSERT_GT(program.size(), 32u + player.size());
  EXPECT_EQ(program[0], 'M');
  EXPECT_EQ(program[1], 'Z');
  // Pages and the last page's bytes give exactly the file.
  const uint32_t pages = le16(program, 4), last = le16(program, 2);
  EXPECT_EQ((pages - (last != 0)) * 512 + last, program.size());
  EXPECT_EQ(le16(program, 6), 0u);   // no relocations
  EXPECT_EQ(le16(program, 8), 2u);   // a 32-byte header
  EXPECT_EQ(le16(program, 10), 0u);  // asks for no memory past the image
  EXPECT_EQ(le16(program, 12), 0xFFFFu);
  EXPECT_EQ(le16(program, 14), 0u);  // SS:SP in the player's segment, on its start-up stack
  EXPECT_EQ(le16(program, 16), 0x234u);
  EXPECT_EQ(le32(program, 20), 0u);  // entered at CS:IP 0000:0000 of the image
  // The image starts with the player; its slot names the trailer.
  const Bytes image(program.begin() + 32, program.end());
  EXPECT_TRUE(std::equal(player.begin(), player.begin() + k_dos_slot_offset + 8, image.begin()));
  const uint32_t trailer_at = le32(image, k_dos_slot_offset + k_dos_slot_trailer_at);
  EXPECT_EQ(trailer_at + k_dos_trailer_bytes, image.size());
  EXPECT_EQ(0, std::memcmp(image.data() + trailer_at, k_dos_trailer_magic, 8));
  EXPECT_EQ(le32(image, trailer_at + k_dos_trailer_block_at), player.size());
}

TEST(DosProgram, RoundTripGivesBackTheShowAndItsParts) {
  const Bytes show = builtin();
  const Bytes program = make(stand_in_player(), show);
  EXPECT_TRUE(is_dos_program(program));
  Bytes back;
  DosProgramParts parts;
  std::string error;
  ASSERT_TRUE(read_dos_program(program, back, parts, error)) << error;
  EXPECT_EQ(back, show);
  EXPECT_EQ(parts.player_bytes, 600u);
  EXPECT_EQ(parts.presentation_bytes, show.size());
  EXPECT_EQ(32 + parts.player_bytes + parts.compressed_bytes + k_dos_trailer_bytes, program.size());
  // The built-in show compresses well: its picture and banks are mostly runs.
  EXPECT_LT(parts.compressed_bytes, show.size() / 3);
}

TEST(DosProgram, TheEmbeddedPlayerCarriesTheSlotAndFitsItsSegment) {
  if (!have_dos_player()) GTEST_SKIP() << "built without the DOS player (apt install g++-multilib)";
  const auto player = dos_player_image();
  ASSERT_GT(player.size(), k_dos_slot_offset + k_dos_slot_bytes);
  EXPECT_EQ(0, std::memcmp(player.data() + k_dos_slot_offset, k_dos_slot_magic, 4));
  EXPECT_LT(player.size(), 0x10000u);
  const Bytes program = make(Bytes(player.begin(), player.end()), builtin());
  Bytes back;
  DosProgramParts parts;
  std::string error;
  ASSERT_TRUE(read_dos_program(program, back, parts, error)) << error;
  EXPECT_EQ(back, builtin());
}

TEST(DosProgram, RefusesDamageAndSaysWhat) {
  const Bytes good = make(stand_in_player(), builtin());
  const size_t image = 32, trailer = good.size() - k_dos_trailer_bytes, block = image + 600;
  struct Case {
    const char* what;
    void (*damage)(Bytes&, size_t trailer, size_t block);
    const char* message;
  };
  const Case cases[] = {
      {"no MZ", [](Bytes& p, size_t, size_t) { p[0] = 'X'; }, "not a DOS program"},
      {"cut short", [](Bytes& p, size_t, size_t) { p.resize(p.size() - 1); },
       "shorter than its header"},
      {"no trailer", [](Bytes& p, size_t t, size_t) { p[t + 2] ^= 1; }, "no Marquee trailer"},
      {"trailer's block offset", [](Bytes& p, size_t t, size_t) { p[t + 8] ^= 1; },
       "trailer does not match"},
      {"slot", [](Bytes& p, size_t, size_t) { p[32 + k_dos_slot_offset + 8] ^= 1; },
       "trailer does not match"},
      {"a block byte", [](Bytes& p, size_t, size_t b) { p[b + 40] ^= 0x10; }, "CRC-32 mismatch"},
      {"the CRC", [](Bytes& p, size_t t, size_t) { p[t + 20] ^= 1; }, "CRC-32 mismatch"},
      {"a block byte under a good CRC",
       [](Bytes& p, size_t t, size_t b) {
         p[b] = 0xFF;  // the first token's literals run past the block
         p[b + 1] = 0xFF;
         std::fill(p.begin() + static_cast<std::ptrdiff_t>(b) + 2,
                   p.begin() + static_cast<std::ptrdiff_t>(t), 0xFF);
         put32(p, t + 20, crc32(std::span<const uint8_t>(p.data() + b, t - b)));
       },
       "does not decode"},
      {"the decoded size",
       [](Bytes& p, size_t t, size_t) { put32(p, t + 16, le32(p, t + 16) - 1); },
       "does not decode"},
      {"a size past any show", [](Bytes& p, size_t t, size_t) { put32(p, t + 16, 0x7FFFFFFF); },
       "more than any presentation"},
  };
  (void)image;
  for (const Case& c : cases) {
    Bytes damaged = good;
    c.damage(damaged, trailer, block);
    Bytes back;
    DosProgramParts parts;
    std::string error;
    EXPECT_FALSE(read_dos_program(damaged, back, parts, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(back.empty()) << c.what;
  }
  EXPECT_FALSE(is_dos_program(Bytes(good.begin(), good.end() - 1)));
}

TEST(DosProgram, RefusesToWriteWithoutAPlayerOrAShowItCanHold) {
  Bytes program;
  std::string error;
  EXPECT_FALSE(make_dos_program({}, builtin(), program, error));
  EXPECT_NE(error.find("g++-multilib"), std::string::npos) << error;
  EXPECT_FALSE(make_dos_program(Bytes(600, 0x90), builtin(), program, error));
  EXPECT_NE(error.find("no slot"), std::string::npos) << error;
  EXPECT_FALSE(make_dos_program(stand_in_player(), Bytes(200000, 0), program, error));
  EXPECT_NE(error.find("at most"), std::string::npos) << error;
  EXPECT_TRUE(program.empty());
}

}  // namespace
}  // namespace marquee::authoring
