// What toy picture readers skip, each as a file of our own drawing read
// through import_picture (which picks the reader by content): every index
// and every palette entry must come out as drawn.
#include "authoring/pictures/picture_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/picture_writers.h"
#include "hw/frame.h"

namespace marquee::authoring {
namespace {

using fixtures::Bytes;

// A pattern that reaches every byte value, 0Ch and the PCX run marks among
// them, in runs and in single pixels.
uint8_t pattern(uint32_t x, uint32_t y) {
  // Columns 0 to 119 hold the row number, a run of 120 equal bytes; from column 120 on the value
  // changes from pixel to pixel. Rows 192 to 199 make runs of bytes with both top bits set, which
  // PCX can't store as plain bytes. Pixel (120, 0) is 840, cut to 72.
  return static_cast<uint8_t>(x / 3 < 40 ? y : x * 7 + y * 13 + (x * y) % 5);
}

// Palette entry i in 6 bits, and in the 8 bits that are exactly it.
uint8_t component6(uint32_t i, int c) {
  // Three different sequences, so swapped components or shifted entries show up: entry 70 is 6,
  // 30, 57.
  return static_cast<uint8_t>((c == 0 ? i : c == 1 ? i * 5 : 255 - i) % 64);
}
Bytes palette8(uint32_t entries) {
  Bytes p;
  for (uint32_t i = 0; i < entries; ++i)
    for (int c = 0; c < 3; ++c) p.push_back(hw::dac_to_8bit(component6(i, c)));
  return p;
}

// What a reader must return for the pattern cut to the given number of bits. At 5 bits the indices
// end at 31 and 32 entries are filled; the rest stay as a new Picture has them, and the import has
// to leave them the same.
Picture expected_indexed(uint32_t bits) {
  Picture p;
  const uint32_t mask = (1u << bits) - 1;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      p.pixels[y * 320 + x] = static_cast<uint8_t>(pattern(x, y) & mask);
  for (uint32_t i = 0; i <= mask; ++i)
    for (int c = 0; c < 3; ++c) p.palette[3 * i + c] = component6(i, c);
  return p;
}

// Grey files index a ramp of their levels: level i of depth d is
// i * 255 / (2^d - 1) in 8 bits.
Picture expected_grey(uint32_t bits) {
  Picture p = expected_indexed(bits);
  const uint32_t levels = 1u << bits;
  // The division comes before the shift, which drops to 6 bits. In a 4-bit file level 5 is 5 * 255
  // / 15 = 85, stored as 21. Pixels keep the level itself as their index.
  for (uint32_t i = 0; i < levels; ++i)
    for (int c = 0; c < 3; ++c)
      p.palette[3 * i + c] = static_cast<uint8_t>(i * 255 / (levels - 1) >> 2);
  return p;
}

Bytes png(uint8_t colour_type, uint8_t depth, bool interlaced, bool trns) {
  fixtures::PngSpec s;
  s.colour_type = colour_type;
  s.depth = depth;
  s.interlaced = interlaced;
  // A 16-bit sample carries an 8-bit value in both of its bytes, 0x48 as 0x4848, so the result can
  // be compared with expected_grey(8).
  const uint32_t mask = depth == 16 ? 255 : (1u << depth) - 1;
  // The channel is ignored, so in grey-and-alpha files alpha takes the same changing values as
  // grey, and a reader that let it touch the pixels would fail.
  s.sample = [=](uint32_t x, uint32_t y, int) {
    const uint32_t v = pattern(x, y) & mask;
    return depth == 16 ? v * 257 : v;
  };
  if (colour_type == 3) s.plte = palette8(1u << depth);
  // Transparency takes a different form in each type: alphas for the first palette entries, or one
  // two-byte grey level. Neither may change an index or a colour.
  if (trns) s.trns = colour_type == 3 ? Bytes{0, 128, 255} : Bytes{0, 7};
  return fixtures::write_png(s);
}

Bytes ilbm(bool chunky, uint8_t planes, uint8_t masking, uint8_t compression) {
  fixtures::IlbmSpec s;
  s.chunky = chunky;
  s.planes = planes;
  s.masking = masking;
  s.compression = compression;
  s.pixel = [=](uint32_t x, uint32_t y) {
    // Pixels are cut to the bits the planes can hold, so the fixture loses none and the file
    // matches expected_indexed(planes).
    return static_cast<uint8_t>(pattern(x, y) & ((1u << planes) - 1));
  };
  s.cmap = palette8(1u << planes);
  return fixtures::write_ilbm(s);
}

Bytes pcx(uint16_t line_bytes, bool rle) {
  fixtures::PcxSpec s;
  // Anything above 320 is padding at the end of each line. With 324, a reader that forgets to skip
  // the four bytes drifts further on every row.
  s.line_bytes = line_bytes;
  s.rle = rle;
  s.pixel = pattern;
  s.palette = palette8(256);
  return fixtures::write_pcx(s);
}

struct Case {
  const char* name;
  Bytes file;
  Picture expected;
};

TEST(PictureImport, ReadsWhatToyReadersSkip) {
  const Case cases[] = {
      {"ILBM, ByteRun1", ilbm(false, 8, 0, 1), expected_indexed(8)},
      {"ILBM, stored", ilbm(false, 8, 0, 0), expected_indexed(8)},
      {"ILBM, mask plane after each row's planes", ilbm(false, 8, 1, 1), expected_indexed(8)},
      {"ILBM, 4 planes", ilbm(false, 4, 0, 1), expected_indexed(4)},
      {"ILBM, 5 planes and a mask, stored", ilbm(false, 5, 1, 0), expected_indexed(5)},
      {"PBM (chunky), ByteRun1", ilbm(true, 8, 0, 1), expected_indexed(8)},
      {"PBM (chunky), stored", ilbm(true, 8, 0, 0), expected_indexed(8)},
      {"PCX, RLE", pcx(320, true), expected_indexed(8)},
      {"PCX, padded lines", pcx(324, true), expected_indexed(8)},
      {"PCX, stored", pcx(322, false), expected_indexed(8)},
      {"PNG, indexed, 1 bit", png(3, 1, false, false), expected_indexed(1)},
      {"PNG, indexed, 2 bits", png(3, 2, false, false), expected_indexed(2)},
      {"PNG, indexed, 4 bits", png(3, 4, false, false), expected_indexed(4)},
      {"PNG, indexed, 8 bits", png(3, 8, false, false), expected_indexed(8)},
      {"PNG, indexed, tRNS", png(3, 8, false, true), expected_indexed(8)},
      {"PNG, indexed, interlaced", png(3, 8, true, false), expected_indexed(8)},
      {"PNG, indexed, 2 bits interlaced", png(3, 2, true, false), expected_indexed(2)},
      {"PNG, grey, 1 bit", png(0, 1, false, false), expected_grey(1)},
      {"PNG, grey, 4 bits", png(0, 4, false, false), expected_grey(4)},
      {"PNG, grey, 8 bits, tRNS", png(0, 8, false, true), expected_grey(8)},
      {"PNG, grey, 16 bits, interlaced", png(0, 16, true, false), expected_grey(8)},
      {"PNG, grey and alpha", png(4, 8, false, false), expected_grey(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPicture got;
    Diagnostics diag;
    // The name passed in has no extension, so nothing but the file's bytes can choose the reader.
    ASSERT_TRUE(import_picture("picture", c.file, got, diag))
        << (diag.all().empty() ? "" : format_diagnostic(diag.all()[0]));
    EXPECT_EQ(diag.error_count(), 0);
    EXPECT_TRUE(got.cycle_slots.empty());
    // Stops at the first wrong pixel, since one slipped row could otherwise print thousands of
    // failures.
    for (size_t i = 0; i < got.picture.pixels.size(); ++i)
      ASSERT_EQ(got.picture.pixels[i], c.expected.pixels[i])
          << "pixel (" << i % 320 << ", " << i / 320 << ")";
    for (size_t i = 0; i < got.picture.palette.size(); ++i)
      ASSERT_EQ(got.picture.palette[i], c.expected.palette[i])
          << "palette entry " << i / 3 << " component " << i % 3;
  }
}

TEST(PictureImport, RefusesWhatIsNoPicture) {
  // Nothing at all, the signature of another picture format, and 64000 zeros, which is the size of
  // a raw 320x200 picture: the size alone must not make it one.
  const Bytes cases[] = {{}, {'G', 'I', 'F', '8', '9', 'a'}, Bytes(64000, 0)};
  for (const Bytes& b : cases) {
    ImportedPicture got;
    Diagnostics diag;
    EXPECT_FALSE(import_picture("x.bin", b, got, diag));
    // A single error that lists the accepted formats, not one from each reader.
    ASSERT_EQ(diag.error_count(), 1);
    EXPECT_NE(diag.all()[0].message.find("PNG, ILBM/PBM (.lbm, .iff) or 256-colour PCX"),
              std::string::npos)
        << diag.all()[0].message;
  }
}

}  // namespace
}  // namespace marquee::authoring
