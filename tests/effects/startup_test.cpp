// The start-up effects on the text screen, and the closing line.
#include "effects/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "effects/rig.h"
#include "host/headless/headless.h"
#include "hw/rom_fonts.h"

namespace marquee {
namespace {

using test::Dac;
using test::EffectsRig;

constexpr char k_line[] = "Thanks for watching! Sources, fonts and tune are all our own ...";
// sizeof counts the terminating zero, hence the minus 1. The length matters because
// store_scrambled reads exactly 64 bytes from this array.
static_assert(sizeof k_line - 1 == 64);

// XOR with the same key is its own inverse, so the bytes stored here turn back into the plain text
// when the code under test applies the key once. The caller must supply 64 readable bytes.
void store_scrambled(ClosingLine& line, const uint8_t* plain) {
  for (int i = 0; i < 64; ++i) line[i] = static_cast<uint8_t>(plain[i] ^ k_closing_line_key);
}

// Takes all 64 bytes whatever they hold, so a zero byte in the line cannot shorten it and hide a
// mismatch.
std::string line_text(const ClosingLine& line) { return std::string(line.begin(), line.end()); }

// Plane 2's first character set, and the text cells, as the card holds them.
std::vector<uint8_t> font_plane(const hw::Machine& m) {
  std::vector<uint8_t> plane(hw::k_font_plane_bytes);
  // The four planes lie interleaved in memory, so byte o of plane 2 is at 4 * o + 2: font byte 1
  // is read from index 6.
  for (uint32_t o = 0; o < plane.size(); ++o) plane[o] = m.vga().memory[4 * o + 2];
  return plane;
}
std::vector<uint8_t> text_cells(const hw::Machine& m) {
  std::vector<uint8_t> cells(4000);
  // A cell takes 8 bytes of the interleaved memory, its character in plane 0 and its attribute in
  // plane 1. Cell 1 is read from indices 8 and 9 and packed into bytes 2 and 3 of the result.
  for (uint32_t i = 0; i < 2000; ++i) {
    cells[2 * i] = m.vga().memory[8 * i];
    cells[2 * i + 1] = m.vga().memory[8 * i + 1];
  }
  return cells;
}

TEST(StartupPlain, ChangesNothingOnTheScreenAndUnscramblesTheLine) {
  EffectsRig rig;
  store_scrambled(rig.data->closing_line, reinterpret_cast<const uint8_t*>(k_line));
  const Dac dac = rig.dac();
  const auto cells = text_cells(rig.machine);
  const auto font = font_plane(rig.machine);
  startup_plain(rig.show);
  EXPECT_EQ(rig.machine.now_units(), 0u) << "no wait, no bus access";
  EXPECT_TRUE(test::palettes_equal(dac, rig.dac()));
  EXPECT_EQ(text_cells(rig.machine), cells);
  EXPECT_EQ(font_plane(rig.machine), font);
  EXPECT_EQ(line_text(rig.data->closing_line), k_line);
}

TEST(FadeTextPalette, ReachesBlackAtStep63AndStep64StillWaits) {
  EffectsRig rig;
  store_scrambled(rig.data->closing_line, reinterpret_cast<const uint8_t*>(k_line));
  const Dac start = rig.dac();
  ASSERT_EQ(test::rgb(&start[3 * 63]), "(63,63,63)") << "entry 63 of the text palette is white";
  std::vector<Dac> seen;
  // Copies the whole DAC at each capture, so seen[k - 1] is the palette of frame k.
  auto note = [&](hw::Machine& m, uint32_t, uint64_t) { seen.push_back(m.vga().dac); };
  test::OnCapture<decltype(note)> observer(note);
  rig.machine.set_observer(&observer);
  fade_text_palette(rig.show);

  // The program starts inside retrace 0, so the first step's wait returns
  // at once and the capture of frame k shows k steps.
  ASSERT_EQ(seen.size(), 63u);
  for (uint32_t k = 1; k <= 63; ++k) {
    Dac expected = start;
    // Each component falls by one unit a step and stops at 0, so one that starts at 42 is black
    // from frame 42 on while white still has 21 units to go.
    for (uint8_t& v : expected) v = static_cast<uint8_t>(std::max<int>(0, v - int(k)));
    ASSERT_TRUE(test::palettes_equal(expected, seen[k - 1])) << "frame " << k;
  }
  // Index 61 is frame 62, after 62 steps: 63 - 62 = 1.
  EXPECT_EQ(seen[61][3 * 63], 1) << "white is one unit above black before step 63";
  // Step 64 reads, waits for retrace 63 and writes the black palette again.
  EXPECT_EQ(rig.frame_now(), 63u);
  EXPECT_GE(rig.machine.now_units(), hw::retrace_start(63));
  EXPECT_TRUE(test::palettes_equal(Dac{}, rig.dac()));
  EXPECT_EQ(rig.data->palette_scratch, Dac{});
  EXPECT_EQ(line_text(rig.data->closing_line), k_line);
}

struct SlideCase {
  const char* name;
  void (*effect)(Show&);
  bool right;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SlideCase.
void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class Slide : public ::testing::TestWithParam<SlideCase> {};

// Works out from the font plane alone how many steps the effect has made. The rom member holds the
// font as it was before the first step, and the handler gets the watch by pointer, so the watch
// must outlive the run.
struct SlideWatch {
  hw::Machine* machine;
  std::vector<uint8_t> rom;
  bool right;
  std::vector<int> steps;  // steps seen in the font plane at each tick

  // The shift is done in int and cut back to a byte, so bits pushed past either edge are lost:
  // 0x81 by one step gives 0x40 to the right and 0x02 to the left.
  static uint8_t shifted(uint8_t b, int s, bool right) {
    return static_cast<uint8_t>(right ? b >> s : (b << s) & 0xFF);
  }
  static void on_tick(void* context) {
    auto* w = static_cast<SlideWatch*>(context);
    const auto plane = font_plane(*w->machine);
    int found = -1;
    // The smallest shift that matches the whole plane wins. A plane caught with only some of its
    // bytes moved matches none and is recorded as -1.
    for (int s = 0; s <= 8 && found < 0; ++s) {
      bool all = true;
      for (uint32_t o = 0; o < plane.size() && all; ++o)
        all = plane[o] == shifted(w->rom[o], s, w->right);
      if (all) found = s;
    }
    w->steps.push_back(found);
  }
};

TEST_P(Slide, MovesEveryGlyphOnePixelPerTwoTickChangesAndEmptiesItIn8Steps) {
  const SlideCase& c = GetParam();
  EffectsRig rig;
  store_scrambled(rig.data->closing_line, reinterpret_cast<const uint8_t*>(k_line));
  // A font with both edge bits set in every byte, all 32 rows of every
  // slot, so that each of the 8 shifts leaves a different plane.
  for (uint32_t o = 0; o < hw::k_font_plane_bytes; ++o)
    rig.machine.untracked_vga().memory[4 * o + 2] = static_cast<uint8_t>((o * 37) | 0x81);
  const auto cells = text_cells(rig.machine);
  SlideWatch watch{&rig.machine, font_plane(rig.machine), c.right, {}};
  rig.machine.set_tick_handler({SlideWatch::on_tick, &watch});
  c.effect(rig.show);

  // The tick handler runs before the program sees the count change, so at
  // tick n the font has had (n - 1) / 2 steps: each step waits for two
  // changes before it writes.
  std::vector<int> expected;
  for (int n = 1; n <= 16; ++n) expected.push_back((n - 1) / 2);
  EXPECT_EQ(watch.steps, expected) << "font steps seen at ticks 1..16 (-1: no whole shift)";
  const auto plane = font_plane(rig.machine);
  EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0; }))
      << "every glyph is empty after 8 steps";
  EXPECT_LT(rig.machine.now_units(), hw::tick_time(17)) << "no wait after the last write";
  EXPECT_EQ(text_cells(rig.machine), cells) << "the cells keep their characters and colours";
  EXPECT_EQ(line_text(rig.data->closing_line), k_line);
}

INSTANTIATE_TEST_SUITE_P(Startup, Slide,
                         ::testing::Values(SlideCase{"slide_font_right", slide_font_right, true},
                                           SlideCase{"slide_font_left", slide_font_left, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(StartupEffects, EveryValueUnscramblesTheLineExactlyOnce) {
  for (int value = 0; value < 256; ++value) {
    // A fresh rig for each value puts the clock back to 0, which the check for plain values relies
    // on, and gives the effect a line scrambled exactly once.
    EffectsRig rig;
    store_scrambled(rig.data->closing_line, reinterpret_cast<const uint8_t*>(k_line));
    run_startup_effect(rig.show, static_cast<uint8_t>(value));
    EXPECT_EQ(line_text(rig.data->closing_line), k_line) << "startup_effect " << value;
    if (value > 3) {
      EXPECT_EQ(rig.machine.now_units(), 0u) << "startup_effect " << value << " is plain";
    }
  }
}

TEST(ShowClosingLine, WritesAll64CellsCharacterThenAttributeAndNothingElse) {
  EffectsRig rig;
  uint8_t plain[64];
  for (int i = 0; i < 64; ++i) plain[i] = static_cast<uint8_t>(i * 4);  // codes 0 to 252
  plain[63] = 0xFF;
  std::memcpy(rig.data->closing_line.data(), plain, 64);
  // Something in the cells beyond the line, to see they are left alone.
  for (uint32_t cell = 64; cell < 160; ++cell) {
    rig.machine.untracked_vga().memory[8 * cell] = 'Z';
    rig.machine.untracked_vga().memory[8 * cell + 1] = 0x1E;
  }
  auto cells = text_cells(rig.machine);
  show_closing_line(rig.show);
  for (int i = 0; i < 64; ++i) {
    cells[2 * i] = plain[i];
    cells[2 * i + 1] = 0x07;
  }
  const auto seen = text_cells(rig.machine);
  for (uint32_t i = 0; i < 4000; ++i)
    EXPECT_EQ(seen[i], cells[i]) << "row " << i / 160 << ", column " << i % 160 / 2
                                 << (i % 2 ? " attribute" : " character");
  EXPECT_EQ(rig.machine.now_units(), 128u * 8) << "two bytes written for each of the 64 cells";
}

TEST(ClosingLine, StandsInLightGreyOnRowZeroAfterTheExitWhateverTheStartupEffect) {
  for (const int effect : {0, 1, 2, 3, 4, 255}) {
    auto d = test::builtin_data();
    d->show_settings = {static_cast<uint8_t>(effect), 0, 0};
    store_scrambled(d->closing_line, reinterpret_cast<const uint8_t*>(k_line));
    class Last : public headless::FrameConsumer {
     public:
      std::vector<uint8_t> cells, font;
      Dac dac{};
      void on_frame(const hw::Machine& m, const hw::Frame&) override {
        cells = text_cells(m);
        font = font_plane(m);
        dac = m.vga().dac;
      }
    } last;
    headless::HeadlessOptions options;
    options.key_frames = {1};
    options.consumers = {&last};
    const headless::HeadlessResult r = headless::run_headless(*d, options);
    ASSERT_TRUE(r.program_ended) << "startup_effect " << effect;
    for (int col = 0; col < 80; ++col) {
      const uint8_t ch = col < 64 ? static_cast<uint8_t>(k_line[col]) : 0x20;
      EXPECT_EQ(last.cells[2 * col], ch) << "startup_effect " << effect << ", column " << col;
      EXPECT_EQ(last.cells[2 * col + 1], 0x07) << "startup_effect " << effect << ", column " << col;
    }
    // Light grey on black, in the standard font: the text mode set at the
    // exit has undone the fade and the slides.
    EXPECT_EQ(test::rgb(&last.dac[3 * 7]), "(42,42,42)") << "startup_effect " << effect;
    EXPECT_EQ(test::rgb(&last.dac[0]), "(0,0,0)") << "startup_effect " << effect;
    const uint8_t* rom = hw::rom_font_8x16();
    bool standard = true;
    for (uint32_t o = 0; o < 8192; ++o)
      standard = standard && last.font[o] == (o % 32 < 16 ? rom[16 * (o / 32) + o % 32] : 0);
    EXPECT_TRUE(standard) << "startup_effect " << effect << ": the font plane is the ROM font";
  }
}

}  // namespace
}  // namespace marquee
