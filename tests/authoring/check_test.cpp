// The value checks: each out-of-range value is one warning, placed at its
// record, field and byte in a presentation file, saying what the show does.
#include "authoring/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "text_support.h"

namespace {

using namespace marquee;
using namespace marquee::authoring;

// Runs check_presentation_file on the built-in presentation, on copies of it with one thing
// changed, and on a damaged file. A changed copy is decoded, altered, encoded again and checked,
// and its one diagnostic is compared for severity, position and wording. The first test carries
// the others: the change cases expect exactly one warning, so a warning from the built-in
// presentation itself would upset them too. The last test leaves the checks aside and compares
// file_offset with the bytes the encoder writes.
TEST(Check, TheBuiltInPresentationIsClean) {
  const auto d = marquee::authoring::testing::decode(builtin_presentation_file());
  Diagnostics diag;
  check_presentation_file("b.mqp", builtin_presentation_file(), *d, diag);
  EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
}

TEST(Check, EachOutOfRangeValueIsOneWarningAtItsByte) {
  // Offsets into arrays are written as base plus element, scaled by the element's size. Protected
  // colours take two bytes each, so index 2 is at 10382 + 4 = 10386, while glyph colours take one,
  // so index 17 is at 10114 + 17 = 10131. Palette entry 200 has its third component at 3 * 200 + 2
  // = 602, and the 70 stored there keeps 70 & 63 = 6.
  const struct {
    std::function<void(PresentationData&)> change;
    uint32_t offset;  // in the file
    const char* says;
  } cases[] = {
      {[](PresentationData& d) { d.show_settings.startup_effect = 4; }, 20, "startup_plain"},
      {[](PresentationData& d) { d.show_settings.opening_transition = 11; }, 21, "copy_at_once"},
      {[](PresentationData& d) { d.show_settings.closing_transition = 200; }, 22, "copy_at_once"},
      {[](PresentationData& d) {
         // First 9 lies above last 5, which makes the range wrap. The mode is set as well, so the
         // case does not lean on what the built-in slot 3 holds. Three values change but one
         // warning is expected, at first[3], byte 23 + 3 = 26.
         d.cycle_slots.first[3] = 9, d.cycle_slots.last[3] = 5, d.cycle_slots.mode[3] = 0;
       },
       23 + 3, "wraps from entry 255 to entry 0"},
      {[](PresentationData& d) { d.cycle_slots.last[0] = 9; }, 23, "255 other entries"},
      {[](PresentationData& d) { d.cycle_slots.mode[0] = 7; }, 23 + 48, "rotates down"},
      {[](PresentationData& d) { d.cycle_slots.speed[0] = 200; }, 23 + 32, "every frame"},
      {[](PresentationData& d) { d.tune.bytes[20] = 0xFF, d.tune.bytes[21] = 0xFF; }, 123,
       "plays the 2,491"},
      {[](PresentationData& d) { d.scroll_band.band_row = 167; }, 10103, "drawn at row 166"},
      {[](PresentationData& d) { d.scroll_band.band_left = 315; }, 10109, "no scroll text"},
      {[](PresentationData& d) { d.scroll_band.band_right = 321; }, 10111, "up to 319"},
      {[](PresentationData& d) { d.scroll_band.band_motion = 2; }, 10113, "moves up"},
      {[](PresentationData& d) { d.scroll_state.step_pixels = 5; }, 10370, "moves 4 pixels"},
      {[](PresentationData& d) { d.font_state.font_code = 8; }, 10378, "font 7"},
      {[](PresentationData& d) { d.protected_colours[2] = 256; }, 10382 + 4, "guards nothing"},
      {[](PresentationData& d) { d.glyph_colours[17] = 0; }, 10114 + 17, "entry 0"},
      {[](PresentationData& d) { d.picture.palette[3 * 200 + 2] = 70; }, 40182 + 602,
       "keeps its low 6 bits (6)"},
  };
  for (const auto& c : cases) {
    // Decoding afresh for each case keeps one case's change out of the next, which would otherwise
    // see two warnings.
    auto d = marquee::authoring::testing::decode(builtin_presentation_file());
    c.change(*d);
    // Encoding after the change gives the file a CRC that fits the new bytes. Patching the byte in
    // the old file would end in the CRC error of the next test instead of a warning.
    const std::vector<uint8_t> file = encode_presentation(*d);
    Diagnostics diag;
    check_presentation_file("x.mqp", file, *d, diag);
    ASSERT_EQ(diag.all().size(), 1u) << c.says << "\n" << format_diagnostics(diag);
    const Diagnostic& w = diag.all()[0];
    EXPECT_EQ(w.severity, Severity::warning);
    EXPECT_EQ(w.where.line, 1);
    EXPECT_EQ(w.where.column, static_cast<int>(c.offset) + 1) << format_diagnostic(w);
    EXPECT_NE(w.message.find("(byte " + std::to_string(c.offset) + ")"), std::string::npos)
        << format_diagnostic(w);
    EXPECT_NE(w.message.find(c.says), std::string::npos) << format_diagnostic(w);
  }
}

// A picture whose entries 192..255 are left black for the script's colours,
// as a converted picture keeps them, and entry 0 is not black.
TEST(Check, AGlyphColourInAnEntryThatStaysBlackIsWarnedUnlessTheShowColoursIt) {
  const auto script = [](PresentationData& d, const std::string& text) {
    d.scroll_text.fill(0);
    std::copy(text.begin(), text.end(), d.scroll_text.begin());
  };
  const struct {
    const char* what;
    std::function<void(PresentationData&)> change;
    const char* says;  // empty: no warning
  } cases[] = {
      {"a kept entry", [](PresentationData&) {}, "colour 200, an entry that stays black"},
      {"a kept entry the script sets",
       [&](PresentationData& d) { script(d, "[Pc,200,63,0,0]Hello [END]"); }, ""},
      {"a kept entry another one is set",
       [&](PresentationData& d) { script(d, "[Pc,201,63,0,0][END]"); },
       "colour 200, an entry that stays black"},
      {"a kept entry set only after the end",
       [&](PresentationData& d) { script(d, "Hello [END][Pc,200,63,0,0]"); },
       "colour 200, an entry that stays black"},
      {"a kept entry a slot cycles colours into",
       [](PresentationData& d) {
         d.cycle_slots.first[0] = 150, d.cycle_slots.last[0] = 210, d.cycle_slots.mode[0] = 0;
         d.picture.palette[3 * 150 + 1] = 40;
       },
       ""},
      {"a kept entry a slot cycles among black ones",
       [](PresentationData& d) {
         d.cycle_slots.first[0] = 195, d.cycle_slots.last[0] = 210, d.cycle_slots.mode[0] = 1;
       },
       "colour 200, an entry that stays black"},
      {"a kept entry an off slot names",
       [](PresentationData& d) {
         d.cycle_slots.first[0] = 150, d.cycle_slots.last[0] = 210, d.cycle_slots.mode[0] = 2;
         d.picture.palette[3 * 150 + 1] = 40;
       },
       "colour 200, an entry that stays black"},
      {"an entry a pixel uses", [](PresentationData& d) { d.picture.pixels[5] = 200; }, ""},
      {"a coloured entry", [](PresentationData& d) { d.picture.palette[3 * 200] = 1; }, ""},
      {"black as entry 0 is", [](PresentationData& d) { d.picture.palette[2] = 0; },
       "colour 200, whose palette entry equals entry 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = marquee::authoring::testing::decode(builtin_presentation_file());
    d->cycle_slots = {};
    for (int s = 0; s < CycleSlotTable::k_slots; ++s) d->cycle_slots.mode[s] = 2;
    for (int e = 192; e < 256; ++e)
      for (int k = 0; k < 3; ++k) d->picture.palette[3 * e + k] = 0;
    for (uint8_t& p : d->picture.pixels) p = static_cast<uint8_t>(p % 192);
    d->picture.palette[0] = 0, d->picture.palette[1] = 0, d->picture.palette[2] = 9;
    d->glyph_colours.fill(200);
    c.change(*d);
    Diagnostics diag;
    check_values(
        *d, [](Field f, int i) { return place_in_file("x.mqp", f, i); }, diag);
    if (*c.says == '\0') {
      EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
      continue;
    }
    ASSERT_EQ(diag.all().size(), 1u) << format_diagnostics(diag);
    EXPECT_NE(diag.all()[0].message.find(c.says), std::string::npos) << diag.all()[0].message;
    EXPECT_EQ(diag.all()[0].where.column, 10114 + 1);
  }
}

TEST(Check, APresentationFilesWarningsFollowItsBytes) {
  // The value checks, the script's and the tune's run one after another;
  // the list follows the bytes.
  auto d = marquee::authoring::testing::decode(builtin_presentation_file());
  d->picture.palette[3 * 200 + 2] = 70;
  d->tune.bytes[20] = 0xFF, d->tune.bytes[21] = 0xFF;
  d->scroll_band.band_row = 167;
  d->show_settings.startup_effect = 4;
  const std::vector<uint8_t> file = encode_presentation(*d);
  Diagnostics diag;
  check_presentation_file("x.mqp", file, *d, diag);
  std::vector<int> columns;
  for (const Diagnostic& w : diag.all()) columns.push_back(w.where.column);
  EXPECT_EQ(columns, (std::vector<int>{20 + 1, 123 + 1, 10103 + 1, 40182 + 602 + 1}))
      << format_diagnostics(diag);
}

TEST(Check, AFileThatIsNoPresentationIsOneError) {
  std::vector<uint8_t> file =
      encode_presentation(*marquee::authoring::testing::decode(builtin_presentation_file()));
  // One flipped bit after encoding leaves the stored CRC disagreeing with the contents. The single
  // diagnostic expected shows that no value warnings follow once the file is refused.
  file[30] ^= 1;
  PresentationData d;
  Diagnostics diag;
  check_presentation_file("bad.mqp", file, d, diag);
  ASSERT_EQ(diag.all().size(), 1u);
  EXPECT_EQ(diag.all()[0].severity, Severity::error);
  EXPECT_NE(format_diagnostic(diag.all()[0]).find("bad.mqp: error: "), std::string::npos);
  EXPECT_NE(diag.all()[0].message.find("CRC"), std::string::npos) << diag.all()[0].message;
}

TEST(Check, FileOffsetsMatchTheEncodedRecords) {
  // Writing a value through the record and finding it at file_offset ties
  // the offsets to the codec.
  const struct {
    // The array cases use the last index (15, 255 and 7), where a wrong element size or base would
    // be furthest off.
    Field field;
    int index;
    std::function<void(PresentationData&)> set;
  } cases[] = {
      {Field::closing_transition, 0,
       [](PresentationData& d) { d.show_settings.closing_transition = 0xAB; }},
      {Field::cycle_mode, 15, [](PresentationData& d) { d.cycle_slots.mode[15] = 0xAB; }},
      {Field::band_motion, 0, [](PresentationData& d) { d.scroll_band.band_motion = 0xAB; }},
      {Field::glyph_colours, 255, [](PresentationData& d) { d.glyph_colours[255] = 0xAB; }},
      {Field::font_code, 0, [](PresentationData& d) { d.font_state.font_code = 0xAB; }},
      {Field::protected_colours, 7, [](PresentationData& d) { d.protected_colours[7] = 0xAB; }},
  };
  for (const auto& c : cases) {
    auto d = marquee::authoring::testing::decode(builtin_presentation_file());
    const std::vector<uint8_t> before = encode_presentation(*d);
    c.set(*d);
    const std::vector<uint8_t> after = encode_presentation(*d);
    // For a protected colour, two bytes wide, the value 0x00AB is found at the offset itself, so
    // the offset names the low byte, which is stored first.
    EXPECT_EQ(after[file_offset(c.field, c.index)], 0xAB) << static_cast<int>(c.field);
    // Without this, a byte that already held 0xAB would let a wrong offset pass.
    EXPECT_NE(before[file_offset(c.field, c.index)], 0xAB);
  }
}

}  // namespace
