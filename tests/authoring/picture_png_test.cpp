// PNG pictures: truecolour indexed by first appearance, the palette's 8 to
// 6 bits, crNg cycle ranges, the round trip through encode_picture_png, and
// the errors of files that are no show's picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "authoring/pictures/picture_import.h"
#include "fixtures/picture_writers.h"
#include "hw/frame.h"

namespace marquee::authoring {
namespace {

using fixtures::Bytes;

// 6-bit colour of pixel (x, y): 216 colours, not in raster order of their
// values.
std::array<uint8_t, 3> colour6(uint32_t x, uint32_t y) {
  // Blocks of 5 by 3 pixels share a colour, and k is split into three base-6 digits, one a
  // component. Red counts down: the first block is 63,0,3 and the next, with k = 7, is 51,12,3. A
  // palette sorted by value would therefore not begin with the first pixel's colour.
  const uint32_t k = (x / 5 * 7 + y / 3 * 11) % 216;
  return {static_cast<uint8_t>(63 - k % 6 * 12), static_cast<uint8_t>(k / 6 % 6 * 12),
          static_cast<uint8_t>(k / 36 * 12 + 3)};
}

TEST(PngPicture, TruecolourIsIndexedInOrderOfFirstAppearance) {
  const struct {
    const char* name;
    uint8_t colour_type, depth;
    bool interlaced;
  } cases[] = {{"RGB 8", 2, 8, false},
               {"RGBA 8", 6, 8, false},
               {"RGB 16", 2, 16, false},
               {"RGBA 16, interlaced", 6, 16, true},
               {"RGB 8, interlaced", 2, 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::PngSpec s;
    s.colour_type = c.colour_type;
    s.depth = c.depth;
    s.interlaced = c.interlaced;
    // Samples are exact 8-bit forms of the 6-bit colours, doubled into both bytes at depth 16, so
    // the import has nothing to round and no warning to give.
    s.sample = [&](uint32_t x, uint32_t y, int ch) -> uint32_t {
      // Every odd column is fully transparent. A reader that counted alpha as part of the colour,
      // or dropped clear pixels, would give other entries.
      if (ch == 3) return x % 2 ? 0 : 0xFFFF >> (16 - c.depth);  // alpha is ignored
      const uint8_t v8 = hw::dac_to_8bit(colour6(x, y)[ch]);
      return c.depth == 16 ? v8 * 257u : v8;
    };
    ImportedPicture got;
    Diagnostics diag;
    ASSERT_TRUE(import_png_picture("t.png", fixtures::write_png(s), got, diag))
        << format_diagnostics(diag);
    EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
    // The number of entries met so far in raster order. A pixel may use one of those or exactly
    // the next, which proves the numbering by first appearance. In the interlaced files it also
    // shows that entries follow the finished picture and not the order of the passes.
    int next = 0;
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 320; ++x) {
        const int e = got.picture.pixels[y * 320 + x];
        ASSERT_LE(e, next) << "pixel (" << x << ", " << y << ") skips an entry";
        if (e == next) ++next;
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(got.picture.palette[3 * e + ch], colour6(x, y)[ch])
              << "pixel (" << x << ", " << y << ") entry " << e;
      }
    EXPECT_EQ(next, 216);
    // Entries no pixel uses are left black.
    for (size_t i = 3 * 216; i < 768; ++i) ASSERT_EQ(got.picture.palette[i], 0) << i / 3;
  }
}

// Colours that differ only in their two low bits are one colour of the show.
TEST(PngPicture, ColoursAreCountedAfterTheReductionTo6Bits) {
  fixtures::PngSpec s;
  s.colour_type = 2;
  s.sample = [](uint32_t x, uint32_t y, int ch) -> uint32_t {
    // Red takes 256 values and green 0, 4, 8 or 12. In 6 bits that leaves 64 * 4 = 256 colours,
    // exactly the limit, where a count in 8 bits would find 1024 and refuse the picture.
    const uint32_t k = (x + 320 * y) % 1024;  // 1024 8-bit colours, 256 6-bit ones
    return ch == 0 ? k % 256 : ch == 1 ? k / 256 * 4 : 0;
  };
  ImportedPicture got;
  Diagnostics diag;
  ASSERT_TRUE(import_png_picture("t.png", fixtures::write_png(s), got, diag))
      << format_diagnostics(diag);
  ASSERT_EQ(diag.warning_count(), 1) << format_diagnostics(diag);
  // Pixel 1 is 1,0,0: entry 0, which pixel 0 (0,0,0) made exact, now loses bits.
  EXPECT_NE(diag.all()[0].message.find("palette entry 0 is 1,0,0"), std::string::npos)
      << format_diagnostics(diag);
  // Reds 0 to 3 all reduce to 0, so pixel 3 shares entry 0 and pixel 4 opens entry 1. Red 255
  // reduces to 63, the 64th colour met.
  EXPECT_EQ(got.picture.pixels[3], 0);
  EXPECT_EQ(got.picture.pixels[4], 1);
  EXPECT_EQ(got.picture.pixels[255], 63);
  EXPECT_EQ(got.picture.palette[3 * 63], 63);
}

TEST(PngPicture, WarnsOnceNamingTheFirstEntryThatLosesBits) {
  fixtures::PngSpec s;
  s.sample = [](uint32_t x, uint32_t, int) { return x % 4; };
  //           exact         exact       loses (201)      loses (3)
  s.plte = {0, 0, 0, 255, 255, 255, 8, 201, 130, 3, 3, 3};
  ImportedPicture got;
  Diagnostics diag;
  ASSERT_TRUE(import_png_picture("pic.png", fixtures::write_png(s), got, diag));
  ASSERT_EQ(diag.warning_count(), 1) << format_diagnostics(diag);
  // Searching from the end with position 0 can match only at the start, so this is a test for the
  // prefix. Entry 3 loses bits too, but one warning covers the palette.
  EXPECT_EQ(
      format_diagnostic(diag.all()[0]).rfind("pic.png: warning: palette entry 2 is 8,201,130", 0),
      0u)
      << format_diagnostics(diag);
  // The reduction drops the two low bits: 8, 201, 130 become 2, 50, 32.
  EXPECT_EQ(got.picture.palette[6], 2);
  EXPECT_EQ(got.picture.palette[7], 50);
  EXPECT_EQ(got.picture.palette[8], 32);
}

TEST(PngPicture, RangesBecomeCycleSlots) {
  // Flag bit 0 turns a range on and bit 1 reverses it, which becomes mode 1. Speeds are held to
  // 1..127, and only a value that rounds outside that warns: 127.43 rounds to 127 and passes,
  // 128.3 does not.
  const struct {
    uint16_t rate, flags;
    uint8_t low, high;
    CycleSlot slot;
    bool warns;
  } cases[] = {
      // speed = round(70 * 16384 / (60 * rate))
      {16384, 1, 9, 11, {9, 11, 1, 0, 0}, false},    // 60 steps a second: 1.17 ticks
      {1000, 3, 20, 40, {20, 40, 19, 1, 0}, false},  // reverse: 19.11
      {150, 1, 0, 255, {0, 255, 127, 0, 0}, false},  // 127.43, the slowest
      {149, 1, 1, 2, {1, 2, 127, 0, 0}, true},       // 128.3, clamped
      {1, 1, 1, 2, {1, 2, 127, 0, 0}, true},
      {65535, 1, 1, 2, {1, 2, 1, 0, 0}, true},       // 0.29, clamped up
      {1000, 0, 1, 2, {21, 21, 21, 2, 0}, false},    // inactive
      {0, 1, 1, 2, {21, 21, 21, 2, 0}, false},       // rate 0
      {1000, 1, 7, 7, {21, 21, 21, 2, 0}, false},    // low = high
      {1000, 1, 40, 30, {40, 30, 19, 0, 0}, false},  // kept as stored; check warns
  };
  std::vector<CycleSlot> want;
  Bytes crng;
  for (const auto& c : cases) {
    Diagnostics diag;
    const CycleSlot got = slot_from_crng(c.rate, c.flags, c.low, c.high, {"p", 1, 1}, diag);
    EXPECT_TRUE(got.first == c.slot.first && got.last == c.slot.last && got.speed == c.slot.speed &&
                got.mode == c.slot.mode && got.counter == 0)
        << "rate " << c.rate << " flags " << c.flags << ": got " << int(got.first) << ".."
        << int(got.last) << " speed " << int(got.speed) << " mode " << int(got.mode);
    EXPECT_EQ(diag.warning_count(), c.warns ? 1 : 0) << "rate " << c.rate;
    // Keeps the table's slot, not the result, so the picture below is checked against independent
    // values.
    want.push_back(c.slot);
    const Bytes r = fixtures::crng_range(c.rate, c.flags, c.low, c.high);
    crng.insert(crng.end(), r.begin(), r.end());
  }
  // The same ranges in a picture: one crNg chunk of several, then another.
  fixtures::PngSpec s;
  // One black entry keeps palette warnings out of the count below.
  s.sample = [](uint32_t, uint32_t, int) { return 0u; };
  s.plte = {0, 0, 0};
  // A range is six bytes, so the first chunk holds six ranges and the second four. The slots must
  // run on from one chunk into the next.
  s.extra = {{"crNg", Bytes(crng.begin(), crng.begin() + 36)},
             {"crNg", Bytes(crng.begin() + 36, crng.end())}};
  ImportedPicture got;
  Diagnostics diag;
  ASSERT_TRUE(import_png_picture("p.png", fixtures::write_png(s), got, diag))
      << format_diagnostics(diag);
  ASSERT_EQ(got.cycle_slots.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got.cycle_slots[i].speed, want[i].speed) << "range " << i;
  // The three clamped rates, 149, 1 and 65535, each warn.
  EXPECT_EQ(diag.warning_count(), 3);
  // Signature, IHDR, PLTE with one entry, the chunk's length and type, then three ranges: 74 bytes
  // lie before the range of rate 149, so it is at column 75.
  EXPECT_EQ(diag.all()[0].where.column, 8 + 25 + 15 + 8 + 3 * 6 + 1)
      << "the clamped range's bytes in the file";
}

TEST(PngPicture, EncodedPictureReadsBackWithItsSlots) {
  Picture picture;
  // 37 is odd, so any 64 entries in a row take all 64 values. The loop after it proves that, and
  // the round trip thus covers every 6-bit level.
  for (size_t i = 0; i < 768; ++i) picture.palette[i] = static_cast<uint8_t>(i * 37 % 64);
  std::array<bool, 64> seen{};
  for (uint8_t v : picture.palette) seen[v] = true;
  for (int v = 0; v < 64; ++v) ASSERT_TRUE(seen[v]) << "the palette misses " << v;
  // Multiplying scatters neighbouring indices over the whole byte range: pixel 0 is 0 and pixel 1
  // is 158. A shifted or lost byte can't hide among equal neighbours.
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  // Holds both ends of the speed range, a reversed cycle, the inactive slot and a slot whose first
  // is above its last. All have to come back as given.
  const std::vector<CycleSlot> slots = {{9, 11, 1, 0, 0},   {0, 255, 127, 1, 0},
                                        {21, 21, 21, 2, 0}, {100, 50, 64, 0, 0},
                                        {3, 4, 2, 1, 0},    {30, 60, 33, 0, 0}};
  for (const std::vector<CycleSlot>& ranges : {std::vector<CycleSlot>{}, slots}) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(encode_picture_png(picture, ranges, file, error)) << error;
    ImportedPicture got;
    Diagnostics diag;
    ASSERT_TRUE(import_png_picture("p.png", file, got, diag)) << format_diagnostics(diag);
    // Silence means the 8-bit palette written is the exact form of the 6-bit one and no speed had
    // to be clamped.
    EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
    EXPECT_TRUE(got.picture.palette == picture.palette);
    EXPECT_TRUE(got.picture.pixels == picture.pixels);
    ASSERT_EQ(got.cycle_slots.size(), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      const CycleSlot a = got.cycle_slots[i], b = ranges[i];
      EXPECT_TRUE(a.first == b.first && a.last == b.last && a.speed == b.speed &&
                  a.mode == b.mode && a.counter == b.counter)
          << "slot " << i << " speed " << int(a.speed) << " for " << int(b.speed);
    }
  }
  // Every speed a crNg range can hold comes back.
  for (int speed = 1; speed <= 127; ++speed) {
    CrngRange r;
    // Rates are whole numbers, and speed falls in ever larger steps as the rate gets small. Even
    // at the slow end, rates 150 and 151 give 127.43 and 126.59 ticks, less than one apart, so
    // some rate rounds to each speed. The ends 1 and 2 differ because equal ends would read as
    // inactive.
    ASSERT_TRUE(crng_from_slot({1, 2, static_cast<uint8_t>(speed), 0, 0}, r));
    Diagnostics diag;
    EXPECT_EQ(slot_from_crng(r.rate, r.flags, 1, 2, {}, diag).speed, speed);
  }
}

TEST(PngPicture, SlotsThatNoRangeHoldsAreRefused) {
  // In order: speed 0, speed past 127, a counter already running, a mode with no counterpart,
  // equal ends, and mode 2 in a slot that is not the inactive 21, 21, 21. Each would come back as
  // something else.
  const CycleSlot cases[] = {{9, 11, 0, 0, 0}, {9, 11, 128, 0, 0}, {9, 11, 5, 0, 3},
                             {9, 11, 5, 3, 0}, {7, 7, 5, 0, 0},    {9, 11, 5, 2, 0}};
  for (const CycleSlot& s : cases) {
    // Starts with a byte in it, to show that a refusal empties the output.
    std::vector<uint8_t> file{1};
    std::string error;
    // The bad slot comes second, after an inactive one that must be accepted. The error then names
    // slot 1, counting from 0.
    const CycleSlot ranges[] = {{21, 21, 21, 2, 0}, s};
    EXPECT_FALSE(encode_picture_png(Picture{}, ranges, file, error)) << int(s.speed);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(error.rfind("cycle slot 1 ", 0), 0u) << error;
  }
}

// The smallest valid file for a given size. Its one-entry palette makes PLTE 15 bytes, on which
// the offsets in the next test depend.
Bytes one_colour_png(uint32_t w, uint32_t h) {
  fixtures::PngSpec s;
  s.width = w;
  s.height = h;
  s.sample = [](uint32_t, uint32_t, int) { return 0u; };
  s.plte = {0, 0, 0};
  return fixtures::write_png(s);
}

TEST(PngPicture, FilesThatAreNoShowPictureGiveTheirOwnError) {
  const Bytes good = one_colour_png(320, 200);
  // The first IDAT chunk starts after the signature, IHDR and PLTE.
  const size_t idat = 8 + 25 + 15;
  Bytes bad_crc = good;
  // Flips a bit in the second data byte, past the chunk's length and type, so the stored CRC no
  // longer fits.
  bad_crc[idat + 9] ^= 1;
  Bytes cut = good;
  // Leaves the chunk's length and type and two bytes of data, fewer than the length promises.
  cut.resize(idat + 10);
  Bytes no_iend = good;
  // An empty IEND chunk is 12 bytes, so the file ends cleanly after the chunk before it.
  no_iend.resize(good.size() - 12);
  fixtures::PngSpec many;
  // 20 reds times 15 greens is 300 colours. Steps of 4 keep them apart in 6 bits, so the count
  // stays above 256.
  many.sample = [](uint32_t x, uint32_t y, int c) {
    return c == 0 ? x % 20 * 4 : c == 1 ? y % 15 * 4 : 0;
  };
  many.colour_type = 2;
  // From here on colour type, palette and pixels are replaced by a plain black picture, so the
  // extra chunk is the only thing to refuse.
  fixtures::PngSpec ranges = many;
  ranges.colour_type = 3;
  ranges.plte = {0, 0, 0};
  ranges.sample = [](uint32_t, uint32_t, int) { return 0u; };
  Bytes seventeen;
  // One range more than the 16 slots. The error points at the seventeenth, after 16 * 6 bytes of
  // good ones.
  for (int i = 0; i < 17; ++i) {
    const Bytes r = fixtures::crng_range(1000, 1, 1, 2);
    seventeen.insert(seventeen.end(), r.begin(), r.end());
  }
  ranges.extra = {{"crNg", seventeen}};
  fixtures::PngSpec odd = ranges;
  odd.extra = {{"crNg", Bytes(7, 1)}};
  fixtures::PngSpec critical = ranges;
  // A capital first letter marks a PNG chunk as critical, one a reader may not skip when it
  // doesn't know it.
  critical.extra = {{"ZZZZ", Bytes(2, 0)}};
  // IDAT whose CRC is right but whose data is no zlib stream.
  Bytes garbage(good.begin(), good.begin() + idat);
  fixtures::put_png_chunk(garbage, "IDAT", Bytes(40, 0x55));
  fixtures::put_png_chunk(garbage, "IEND", {});
  // Columns count from 1, so a fault in the chunk at byte 48 is at 49. With IEND missing, the
  // column is one past the last byte: the size less 12, plus 1.
  const struct {
    const char* name;
    Bytes file;
    int column;  // 0: the whole file
    const char* message;
  } cases[] = {
      {"321 pixels wide", one_colour_png(321, 200), 0,
       "the picture is 321x200 pixels; a show's picture is 320x200: crop or scale it"},
      {"300 colours", fixtures::write_png(many), 0,
       "the picture has 300 colours (counted in the VGA's 6 bits a component); a show's picture "
       "has at most 256: reduce it to 256 colours"},
      {"truncated", cut, idat + 1, "holds"},
      {"no IEND", no_iend, static_cast<int>(good.size()) - 11, "before its IEND chunk"},
      {"bad CRC", bad_crc, idat + 1, "the IDAT chunk at byte 48 fails its CRC check"},
      {"corrupt image data", garbage, idat + 1, "the image data (IDAT from byte 48) is corrupt"},
      {"17 ranges", fixtures::write_png(ranges), 8 + 25 + 15 + 8 + 16 * 6 + 1,
       "more than 16 cycle ranges"},
      {"crNg of 7 bytes", fixtures::write_png(odd), idat + 1, "not 6 a cycle range"},
      {"unknown critical chunk", fixtures::write_png(critical), idat + 1, "the chunk ZZZZ"},
      {"not a PNG", Bytes{0x89, 'P', 'N', 'G', 0, 0}, 1, "not a PNG file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPicture got;
    // Slots left from an earlier import must be gone after a failed one, as the last check in the
    // loop requires.
    got.cycle_slots.resize(3);
    Diagnostics diag;
    EXPECT_FALSE(import_png_picture("picture.png", c.file, got, diag));
    ASSERT_EQ(diag.error_count(), 1) << format_diagnostics(diag);
    // Warnings may come first; the error is the last thing reported.
    const Diagnostic& d = diag.all().back();
    EXPECT_NE(d.message.find(c.message), std::string::npos) << format_diagnostics(diag);
    EXPECT_EQ(d.where.file, "picture.png");
    EXPECT_EQ(d.where.line, c.column == 0 ? 0 : 1);
    EXPECT_EQ(d.where.column, c.column) << format_diagnostics(diag);
    EXPECT_TRUE(got.cycle_slots.empty());
  }
  ImportedPicture got;
  Diagnostics diag;
  import_png_picture("picture.png", one_colour_png(321, 200), got, diag);
  // The full text this time: an error about the whole file prints no line or column after the
  // name.
  EXPECT_EQ(format_diagnostic(diag.all()[0]),
            "picture.png: error: the picture is 321x200 pixels; a show's picture is 320x200: crop "
            "or scale it");
}

}  // namespace
}  // namespace marquee::authoring
