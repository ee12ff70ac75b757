// The presentation file: layout, round trip, and the faults it refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/presentation.h"
#include "core/presentation_codec.h"
#include "files/atomic_file.h"
#include "files/read_file.h"

namespace marquee {
namespace {

// Heap-allocated because the record holds over 100,000 bytes. Values sit mostly at the first or
// last element of an array, so a block written at a wrong offset or cut short shows up in the
// checks on the encoded bytes.
std::unique_ptr<PresentationData> sample() {
  auto d = std::make_unique<PresentationData>();
  d->show_settings = {2, 5, 7};
  d->cycle_slots.first[3] = 40;
  d->cycle_slots.counter[15] = 9;
  d->tune.bytes[20] = 0x34;
  d->tune.bytes[21] = 0x02;
  d->tune.bytes[9999] = 0xEE;
  d->scroll_band = {60, 40, 90, 1, 320, 0};
  d->glyph_colours[255] = 7;
  d->scroll_state = {8, 160, -3};
  d->font_state.font_code = 1;
  d->font_state.double_height = 1;
  d->protected_colours[0] = 0x1234;
  d->scroll_text[6999] = 'z';
  d->gradient_patterns[8][255] = 99;
  d->font_banks[4][4095] = 0x81;
  d->picture.palette[767] = 63;
  d->picture.pixels[63999] = 200;
  d->closing_line[63] = 0x55;
  return d;
}

// Recomputes the checksum apart from the encoder: zlib's CRC-32 over everything after the 20-byte
// header, stored at bytes 16 to 19. The file must hold at least 20 bytes, or the unsigned
// subtraction wraps round.
void set_crc(std::vector<uint8_t>& file) {
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0L, file.data() + 20, static_cast<uInt>(file.size() - 20)));
  // Lowest byte first, like the other numbers in the file.
  for (int i = 0; i < 4; ++i) file[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

TEST(PresentationFile, HeaderAndRecordOffsets) {
  const auto d = sample();
  const std::vector<uint8_t> f = encode_presentation(*d);
  // A fixed-size format: the body is 104994 bytes whatever the data, so each offset below is a
  // constant.
  ASSERT_EQ(f.size(), 20u + 104994u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 7), "MARQUEE");
  EXPECT_EQ(f[7], 0x1A);
  EXPECT_EQ(f[8] | f[9] << 8, 1);
  EXPECT_EQ(f[10] | f[11], 0);
  // 104994 is 0x019A22, stored as 22 9A 01, so three bytes are enough to check it.
  EXPECT_EQ(f[12] | f[13] << 8 | f[14] << 16, 104994);
  const uint8_t* p = f.data() + 20;
  EXPECT_EQ(p[0], 2);                                // startup_effect
  EXPECT_EQ(p[3 + 3], 40);                           // first[3]
  EXPECT_EQ(p[3 + 64 + 15], 9);                      // counter[15]
  EXPECT_EQ(p[83 + 20], 0x34);                       // note_count, low byte
  EXPECT_EQ(p[10083] | p[10084] << 8, 60);           // band_row
  EXPECT_EQ(p[10083 + 8] | p[10083 + 9] << 8, 320);  // band_right
  EXPECT_EQ(p[10083 + 10], 0);                       // band_motion
  EXPECT_EQ(p[10094 + 255], 7);                      // glyph colour table
  EXPECT_EQ(p[10350] | p[10351] << 8, 8);            // step_pixels
  // -3 in 16-bit two's complement is 0xFFFD, stored as FD FF.
  EXPECT_EQ(p[10354] | p[10355] << 8, 0xFFFD);       // pixels_since_glyph, signed
  EXPECT_EQ(p[10358], 1);                            // font_code
  EXPECT_EQ(p[10359], 1);                            // double_height
  EXPECT_EQ(p[10362] | p[10363] << 8, 0x1234);       // protected colour slot 0
  EXPECT_EQ(p[10378 + 6999], 'z');                   // end of the scroll text
  // 17378 + 2048 + 255 = 19681, the last pattern byte; the font banks begin at the next one.
  EXPECT_EQ(p[17378 + 8 * 256 + 255], 99);           // pattern 8
  EXPECT_EQ(p[19682 + 4 * 4096 + 4095], 0x81);       // bank 4
  EXPECT_EQ(p[40162 + 767], 63);                     // palette
  EXPECT_EQ(p[40162 + 768 + 63999], 200);            // last pixel
  EXPECT_EQ(p[104930 + 63], 0x55);                   // closing line
}

TEST(PresentationFile, RoundTripKeepsEveryStoredField) {
  const auto d = sample();
  const std::vector<uint8_t> f = encode_presentation(*d);
  auto back = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(f, *back, error)) << error;
  // Comparing the re-encoded bytes covers each field the encoder writes without naming it here.
  EXPECT_EQ(encode_presentation(*back), f);
  // Checked on its own because -3 and 65533 encode to the same two bytes, so the comparison above
  // can't show a lost sign.
  EXPECT_EQ(back->scroll_state.pixels_since_glyph, -3);
  EXPECT_EQ(back->scroll_band.band_left, 1);
}

// Bytes 10 and 11 lie in the header, outside the CRC, so the file stays valid without a new
// checksum.
TEST(PresentationFile, ReservedBytesAreIgnored) {
  std::vector<uint8_t> f = encode_presentation(*sample());
  f[10] = 0xAB;
  f[11] = 0xCD;
  auto d = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(f, *d, error)) << error;
}

TEST(PresentationFile, RefusesDamagedFilesAndSaysWhy) {
  const std::vector<uint8_t> good = encode_presentation(*sample());
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    const char* says;
  } cases[] = {
      {"empty", [](std::vector<uint8_t>& f) { f.clear(); }, "signature"},
      {"magic", [](std::vector<uint8_t>& f) { f[7] = 0; }, "signature"},
      {"version", [](std::vector<uint8_t>& f) { f[8] = 9; }, "version 9"},
      {"version 0", [](std::vector<uint8_t>& f) { f[8] = 0; }, "version 0"},
      {"size field", [](std::vector<uint8_t>& f) { f[12] ^= 1; }, "size"},
      {"truncated", [](std::vector<uint8_t>& f) { f.pop_back(); }, "size"},
      {"longer", [](std::vector<uint8_t>& f) { f.push_back(0); }, "size"},
      {"crc", [](std::vector<uint8_t>& f) { f[20 + 500] ^= 0x10; }, "CRC"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    c.damage(f);
    auto d = std::make_unique<PresentationData>();
    std::string error;
    EXPECT_FALSE(decode_presentation(f, *d, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

// Decoding checks the container, not the meaning of the values: a font code of 250 or a row of
// 65535 comes back unchanged, so code using the data can't rely on the decoder for ranges.
TEST(PresentationFile, OutOfRangeValuesInsideAGoodFileAreKept) {
  auto d = std::make_unique<PresentationData>();
  d->show_settings = {200, 77, 255};
  d->scroll_band.band_row = 65535;
  d->font_state.font_code = 250;
  std::vector<uint8_t> f = encode_presentation(*d);
  // Decoding must then accept a checksum computed here, which ties the decoder to this definition
  // of the field.
  set_crc(f);
  auto back = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(f, *back, error)) << error;
  EXPECT_EQ(back->show_settings.startup_effect, 200);
  EXPECT_EQ(back->scroll_band.band_row, 65535);
  EXPECT_EQ(back->font_state.font_code, 250);
}

TEST(PresentationFile, ReadErrorsNameTheFile) {
  auto d = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_FALSE(files::read_presentation_file("/nonexistent/show.mqp", *d, error));
  EXPECT_NE(error.find("/nonexistent/show.mqp"), std::string::npos) << error;
}

TEST(PresentationFile, AtomicWriteLeavesNothingOnFailure) {
  std::string error;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(files::write_file_atomically("/nonexistent-dir/x.mqp", bytes, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.mqp"), std::string::npos) << error;
}

}  // namespace
}  // namespace marquee
