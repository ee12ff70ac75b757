// ILBM/PBM and PCX: stored cycle ranges, pictures that are refused with what
// to do, and files cut short or broken, each named at its chunk or byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/pictures/picture_import.h"
#include "fixtures/picture_writers.h"

namespace marquee::authoring {
namespace {

using fixtures::Bytes;

// A picture that imports without complaint, from which each test changes only the fields it is
// about. The all-zero colour map loses nothing in the reduction to 6 bits, so no palette warning
// mixes with the diagnostics being counted.
fixtures::IlbmSpec plain_ilbm() {
  fixtures::IlbmSpec s;
  s.pixel = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x ^ y); };
  s.cmap = Bytes(768, 0);
  return s;
}

// The PCX counterpart: a good 256-colour picture to be spoiled one field at a time.
fixtures::PcxSpec plain_pcx() {
  fixtures::PcxSpec s;
  s.pixel = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x + y); };
  s.palette = Bytes(768, 0);
  return s;
}

TEST(IlbmPicture, CrngAndCcrtRangesBecomeSlotsInFileOrder) {
  fixtures::IlbmSpec s = plain_ilbm();
  // A CRNG rate of 1000 works out at 70 * 16384 / (60 * 1000) = 19.11 ticks, so 19. CCRT gives
  // seconds and microseconds instead: 0.25 s at 70 ticks a second is 17.5, rounded up to 18.
  s.extra = {{"CRNG", fixtures::crng_chunk(1000, 1, 16, 31)},
             {"CCRT", fixtures::ccrt_chunk(-1, 32, 47, 0, 250000)},  // 17.5 ticks: 18
             {"CRNG", fixtures::crng_chunk(1000, 0, 1, 5)},          // inactive
             {"CCRT", fixtures::ccrt_chunk(1, 48, 63, 3, 0)},        // 210 ticks: clamped
             {"CCRT", fixtures::ccrt_chunk(0, 64, 70, 1, 0)}};       // not cycling
  ImportedPicture got;
  Diagnostics diag;
  ASSERT_TRUE(import_ilbm_picture("p.lbm", fixtures::write_ilbm(s), got, diag))
      << format_diagnostics(diag);
  // Ranges that don't cycle still take a slot, the 21, 21, 21 one in mode 2, so slot numbers match
  // the order in the file. A CCRT direction of -1 becomes mode 1, and 3 seconds, 210 ticks, is
  // held at 127.
  const CycleSlot want[] = {{16, 31, 19, 0, 0},
                            {32, 47, 18, 1, 0},
                            {21, 21, 21, 2, 0},
                            {48, 63, 127, 0, 0},
                            {21, 21, 21, 2, 0}};
  ASSERT_EQ(got.cycle_slots.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const CycleSlot a = got.cycle_slots[i], b = want[i];
    EXPECT_TRUE(a.first == b.first && a.last == b.last && a.speed == b.speed && a.mode == b.mode &&
                a.counter == b.counter)
        << "range " << i << ": " << int(a.first) << ".." << int(a.last) << " speed " << int(a.speed)
        << " mode " << int(a.mode);
  }
  // Only the clamped range warns; rounding and inactive ranges pass in silence.
  ASSERT_EQ(diag.warning_count(), 1) << format_diagnostics(diag);
  EXPECT_NE(diag.all()[0].message.find("210 ticks a step"), std::string::npos)
      << format_diagnostics(diag);
}

TEST(IlbmPicture, RefusedAndBrokenFilesSayWhatToDo) {
  fixtures::IlbmSpec ham = plain_ilbm();
  ham.planes = 6;
  ham.with_camg = true;
  // The viewing mode bit, not the six planes, tells HAM from half-brite: the next spec copies this
  // one and changes only that bit.
  ham.camg = 0x800;
  fixtures::IlbmSpec ehb = ham;
  ehb.camg = 0x80;
  fixtures::IlbmSpec deep = plain_ilbm();
  deep.planes = 24;
  fixtures::IlbmSpec wide = plain_ilbm();
  wide.width = 640;
  fixtures::IlbmSpec no_cmap = plain_ilbm();
  no_cmap.cmap.clear();
  fixtures::IlbmSpec vdat = plain_ilbm();
  vdat.compression = 2;
  const Bytes good = fixtures::write_ilbm(plain_ilbm());
  Bytes cut = good;
  // BODY still declares its full length, so the chunk claims 100 bytes more than the file has
  // left.
  cut.resize(good.size() - 100);
  Bytes short_body = good;            // ByteRun1 data that stops early, in a whole chunk
  const size_t body = 12 + 28 + 776;  // FORM, BMHD, CMAP
  // The edits below write at fixed offsets. If the fixture's chunk layout changes, the test stops
  // here instead of patching the wrong bytes.
  ASSERT_EQ(std::string(short_body.begin() + static_cast<long>(body),
                        short_body.begin() + static_cast<long>(body) + 4),
            "BODY");
  // Keeps the eight-byte chunk header and 500 bytes of data. Both lengths are then rewritten to
  // agree, so the container is whole and only the unpacking of the rows can notice the lack.
  short_body.resize(body + 8 + 500);
  // IFF lengths are big-endian: 500 becomes 00 00 01 F4.
  for (int i = 0; i < 4; ++i) short_body[body + 4 + i] = static_cast<uint8_t>(500u >> (24 - 8 * i));
  // The FORM length leaves out its own eight-byte header: 1324 bytes in the file, 1316 stored.
  for (int i = 0; i < 4; ++i)
    short_body[4 + i] = static_cast<uint8_t>((short_body.size() - 8) >> (24 - 8 * i));
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"HAM", fixtures::write_ilbm(ham), "hold-and-modify (HAM)"},
      {"EHB", fixtures::write_ilbm(ehb), "extra-half-brite (EHB)"},
      {"24 planes", fixtures::write_ilbm(deep), "24 bit planes"},
      {"640 wide", fixtures::write_ilbm(wide), "the picture is 640x200 pixels"},
      {"no CMAP", fixtures::write_ilbm(no_cmap), "no CMAP chunk"},
      {"compression 2", fixtures::write_ilbm(vdat), "compression 2"},
      {"cut short", cut, "the BODY chunk at byte 816 holds"},
      {"ByteRun1 stops early", short_body, "ends before its ByteRun1 data fills the picture"},
      {"not IFF", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'C', 'B', 'M'}, "not an ILBM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPicture got;
    Diagnostics diag;
    EXPECT_FALSE(import_ilbm_picture("p.lbm", c.file, got, diag));
    // One fault gives one error, with no follow-up errors from later stages.
    ASSERT_EQ(diag.error_count(), 1) << format_diagnostics(diag);
    EXPECT_NE(diag.all()[0].message.find(c.message), std::string::npos) << format_diagnostics(diag);
  }
}

TEST(PcxPicture, RefusedAndBrokenFilesSayWhatToDo) {
  fixtures::PcxSpec sixteen = plain_pcx();
  sixteen.bits = 1;
  sixteen.planes = 4;
  fixtures::PcxSpec tall = plain_pcx();
  tall.height = 240;
  fixtures::PcxSpec no_palette = plain_pcx();
  no_palette.with_palette = false;
  fixtures::PcxSpec narrow_lines = plain_pcx();
  narrow_lines.line_bytes = 300;
  const Bytes good = fixtures::write_pcx(plain_pcx());
  Bytes cut(good.begin(), good.begin() + 5000);
  // The last 769 bytes are the palette's marker and its 768 components. Putting them back after
  // the cut means the palette is still found at the end, and the rows are what runs out, at byte
  // 5001 counted from 1.
  cut.insert(cut.end(), good.end() - 769, good.end());
  // Columns are byte offsets plus one: bits a pixel is header byte 3, so 4, and bytes a line
  // starts at 66, so 67. A wrong picture size belongs to no single byte and gets 0. The file
  // without a palette is 769 bytes shorter than the good one, and its error points 769 bytes
  // before its own end, where the marker should be.
  const struct {
    const char* name;
    Bytes file;
    int column;
    const char* message;
  } cases[] = {
      {"16 colours", fixtures::write_pcx(sixteen), 4, "1 bits a pixel in 4 planes"},
      {"320x240", fixtures::write_pcx(tall), 0, "the picture is 320x240 pixels"},
      {"no palette", fixtures::write_pcx(no_palette), static_cast<int>(good.size() - 769 * 2 + 1),
       "no 256-colour palette"},
      {"lines narrower than the picture", fixtures::write_pcx(narrow_lines), 67,
       "300 bytes a line"},
      {"rows cut short", cut, 5001, "the file is truncated"},
      {"header only", Bytes(good.begin(), good.begin() + 100), 1, "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPicture got;
    Diagnostics diag;
    EXPECT_FALSE(import_pcx_picture("p.pcx", c.file, got, diag));
    ASSERT_EQ(diag.error_count(), 1) << format_diagnostics(diag);
    EXPECT_NE(diag.all()[0].message.find(c.message), std::string::npos) << format_diagnostics(diag);
    EXPECT_EQ(diag.all()[0].where.column, c.column) << format_diagnostics(diag);
  }
}

}  // namespace
}  // namespace marquee::authoring
