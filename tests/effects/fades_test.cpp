// fade_in and fade_out: one palette step per frame, the animation frames of
// fade_out, the closing fade_in over a cleared picture, and fade_out as the
// opening transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/rig.h"
#include "effects/transitions.h"
#include "host/headless/headless.h"
#include "scroll/font.h"

namespace marquee {
namespace {

using test::Dac;
using test::EffectsRig;

// Every component value 0..63 appears, in every entry position.
Dac ramp_palette() {
  Dac p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 5) % 64);
  return p;
}

TEST(FadeIn, RisesOneUnitPerFrameToThePicturePaletteIn64Steps) {
  EffectsRig rig;
  rig.data->picture.palette = ramp_palette();
  for (uint32_t p = 0; p < 64000; ++p) rig.data->picture.pixels[p] = static_cast<uint8_t>(p % 251);
  rig.machine.set_video_mode(hw::k_mode_graphics);
  load_picture_palette(rig.show);
  std::vector<Dac> seen;
  auto note = [&](hw::Machine& m, uint32_t, uint64_t) { seen.push_back(m.vga().dac); };
  test::OnCapture<decltype(note)> observer(note);
  rig.machine.set_observer(&observer);
  fade_in(rig.show);

  // The black-out and the copy of 64,000 pixels end inside frame 1, so the
  // first palette step is written right after retrace 2 begins and the
  // capture of frame k shows k - 2 steps. The 64th step waits for retrace
  // 65 and writes the finished palette again.
  const Dac& target = rig.data->picture.palette;
  ASSERT_EQ(seen.size(), 65u) << "frames captured during fade_in";
  for (uint32_t k = 1; k <= 65; ++k) {
    Dac expected{};
    for (int i = 0; i < 768; ++i)
      expected[i] = static_cast<uint8_t>(std::min<int>(k < 2 ? 0 : k - 2, target[i]));
    ASSERT_TRUE(test::palettes_equal(expected, seen[k - 1])) << "frame " << k;
  }
  EXPECT_EQ(rig.frame_now(), 65u) << "the 64th step still waits for a retrace";
  EXPECT_TRUE(test::palettes_equal(target, rig.dac()));
  EXPECT_EQ(rig.data->palette_scratch, target);
  EXPECT_EQ(std::memcmp(rig.screen(), rig.data->picture.pixels.data(), 64000), 0);
}

TEST(FadeIn, APictureComponentAbove63IsNeverReachedAndKeepsCountingRound) {
  // The DAC keeps six bits: the climb passes 63, is read back as 0 and
  // starts again, so after 64 steps it stands at 0.
  EffectsRig rig;
  rig.data->picture.palette[3 * 20 + 0] = 70;
  rig.data->picture.palette[3 * 20 + 1] = 63;
  rig.data->picture.palette[3 * 20 + 2] = 255;
  rig.machine.set_video_mode(hw::k_mode_graphics);
  load_picture_palette(rig.show);
  EXPECT_EQ(test::rgb(&rig.dac()[3 * 20]), "(6,63,63)") << "loaded with its low six bits";
  fade_in(rig.show);
  EXPECT_EQ(test::rgb(&rig.dac()[3 * 20]), "(0,63,0)");
}

TEST(FadeIn, ATickDueDuringTheBlackOutRunsWhenTheWholePaletteIsBlack) {
  EffectsRig rig;
  rig.data->picture.palette = ramp_palette();
  rig.machine.set_video_mode(hw::k_mode_graphics);
  load_picture_palette(rig.show);
  // The black-out writes 769 ports, one unit each; tick 1 falls amid them.
  rig.advance_to(hw::tick_time(1) - 400);
  struct Watch {
    hw::Machine* machine;
    std::vector<Dac> seen;
  } watch{&rig.machine, {}};
  rig.machine.set_tick_handler({[](void* context) {
                                  auto* w = static_cast<Watch*>(context);
                                  w->seen.push_back(w->machine->vga().dac);
                                },
                                &watch});
  fade_in(rig.show);
  ASSERT_FALSE(watch.seen.empty());
  EXPECT_TRUE(test::palettes_equal(Dac{}, watch.seen[0]));
}

TEST(FadeOut, FallsOneUnitPerFrameFor64StepsWith63AnimationFrames) {
  EffectsRig rig(test::builtin_data());
  PresentationData& d = *rig.data;
  d.scroll_text.fill(0);
  std::memcpy(d.scroll_text.data(), "Fading out [END]", 16);
  // A slot that counts the animation frames' ticks and is too slow to
  // rotate within them.
  d.cycle_slots.first[15] = 200;
  d.cycle_slots.last[15] = 201;
  d.cycle_slots.speed[15] = 127;
  d.cycle_slots.mode[15] = 0;
  rig.machine.set_video_mode(hw::k_mode_graphics);
  load_picture_palette(rig.show);
  copy_at_once(rig.show);
  update_font_metrics(rig.show);
  ASSERT_EQ(rig.frame_now(), 1u);
  const Dac start = rig.dac();

  std::vector<Dac> seen;
  std::vector<uint32_t> frames;
  auto note = [&](hw::Machine& m, uint32_t k, uint64_t) {
    seen.push_back(m.vga().dac);
    frames.push_back(k);
  };
  test::OnCapture<decltype(note)> observer(note);
  rig.machine.set_observer(&observer);
  fade_out(rig.show);

  // Step 1 is written right after retrace 2 begins; each animation frame
  // after it rotates entries 9..11 once, and the fade reads them back as
  // they stand. So frame k shows k - 2 steps and k - 2 rotations.
  ASSERT_EQ(frames.size(), 64u);
  for (uint32_t i = 0; i < frames.size(); ++i) {
    const uint32_t k = frames[i];
    ASSERT_EQ(k, i + 2);
    Dac expected = start;
    for (uint8_t& v : expected) v = static_cast<uint8_t>(std::max<int>(0, v - int(k - 2)));
    const Dac faded = expected;
    for (int e = 0; e < 3; ++e)
      std::memcpy(&expected[3 * (9 + (e + k - 2) % 3)], &faded[3 * (9 + e)], 3);
    ASSERT_TRUE(test::palettes_equal(expected, seen[i])) << "frame " << k;
  }
  EXPECT_TRUE(test::palettes_equal(Dac{}, seen.back())) << "black after 63 steps";
  EXPECT_EQ(rig.frame_now(), 65u) << "the 64th step still waits for a retrace";
  EXPECT_EQ(d.cycle_slots.counter[15], 63) << "animation frames";
  EXPECT_GT(d.read_index, 0) << "the text went on scrolling";
}

TEST(ClosingFadeIn, OverTheBuiltInPaletteTheScreenStaysBlack) {
  EffectsRig rig(test::builtin_data());
  PresentationData& d = *rig.data;
  ASSERT_EQ(test::rgb(&d.picture.palette[0]), "(0,0,0)") << "colour 0 of the built-in picture";
  rig.machine.set_video_mode(hw::k_mode_graphics);
  load_picture_palette(rig.show);
  copy_at_once(rig.show);
  clear_picture(d.picture, 9);

  // At every capture, how many pixels show a colour other than black.
  std::vector<uint32_t> lit;
  auto note = [&](hw::Machine& m, uint32_t, uint64_t) {
    const auto& dac = m.vga().dac;
    const uint8_t* screen = m.vga().memory.data();
    uint32_t n = 0;
    for (uint32_t p = 0; p < 64000; ++p) {
      const uint8_t* c = &dac[3 * screen[p]];
      n += (c[0] | c[1] | c[2]) != 0;
    }
    lit.push_back(n);
  };
  test::OnCapture<decltype(note)> observer(note);
  rig.machine.set_observer(&observer);
  run_transition(rig.show, 9);
  ASSERT_GE(lit.size(), 64u);
  for (size_t i = 0; i < lit.size(); ++i)
    EXPECT_EQ(lit[i], 0u) << "capture " << i + 1 << " of the closing";
  EXPECT_TRUE(test::palettes_equal(d.picture.palette, rig.dac()));
  EXPECT_TRUE(std::all_of(rig.screen(), rig.screen() + 64000, [](uint8_t v) { return v == 0; }));
}

TEST(OpeningFadeOut, RunsWithTheFontMetricsComputedAndNeverShowsThePicture) {
  auto d = test::builtin_data();
  d->show_settings = {0, 10, 0};
  // What each capture in mode 13h saw: the font ready, the palette black,
  // pixels lit outside the band's rows 95..128.
  struct Seen {
    bool font_ready;
    bool black;
    uint32_t outside_band, inside_band;
  };
  class Probe : public headless::FrameConsumer {
   public:
    explicit Probe(const PresentationData& d) : d_(d) {}
    void on_frame(const hw::Machine& m, const hw::Frame&) override {
      if (m.video_mode() != hw::k_mode_graphics) return;
      const auto& dac = m.vga().dac;
      Seen s{d_.font_state.font_glyphs != nullptr,
             std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; }), 0, 0};
      const uint8_t* screen = m.vga().memory.data();
      for (uint32_t p = 0; p < 64000; ++p)
        if (screen[p] != 0) (p / 320 >= 95 && p / 320 < 129 ? s.inside_band : s.outside_band)++;
      seen.push_back(s);
    }
    std::vector<Seen> seen;

   private:
    const PresentationData& d_;
  } probe(*d);
  headless::HeadlessOptions options;
  options.key_frames = {100};
  options.consumers = {&probe};
  const headless::HeadlessResult r = headless::run_headless(*d, options);
  ASSERT_TRUE(r.program_ended);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_GE(probe.seen.size(), 100u);
  for (size_t i = 0; i < probe.seen.size(); ++i) {
    EXPECT_TRUE(probe.seen[i].font_ready) << "capture " << i + 1;
    EXPECT_EQ(probe.seen[i].outside_band, 0u) << "capture " << i + 1;
  }
  EXPECT_GT(probe.seen[60].inside_band, 0u) << "the band is composed during the fade";
  EXPECT_TRUE(probe.seen[70].black) << "after the 64 steps the palette is black";
}

}  // namespace
}  // namespace marquee
