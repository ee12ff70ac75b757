// Placing and scaling the picture: the 4:3 rectangle, whole-number
// factors, and every window pixel taken from its nearest source pixel.
#include "player/scaler.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/frame.h"
#include "hw/machine.h"
#include "player/frame_converter.h"

namespace {

using marquee::player::default_window_size;
using marquee::player::fit_image;
using marquee::player::FrameConverter;
using marquee::player::PixelRun;
using marquee::player::Rect;
using marquee::player::Scaler;

// The tighter side of the window sets the size and the rest is split evenly. In 1280x720 the
// height allows 720 * 4 / 3 = 960 across, which leaves 320, or 160 on each side. Each axis snaps
// by itself: 980 / 320 = 3.0625 becomes 3, while 735 / 200 = 3.675 stays. A window without width
// gives an empty rectangle.
TEST(FitImage, FillsTheLargest4By3RectangleSnappingNearlyWholeFactors) {
  struct Case {
    int win_w, win_h, src_w, src_h;
    Rect want;
  };
  const Case cases[] = {
      {960, 720, 320, 200, {0, 0, 960, 720}},      // 3 across, 3.6 down
      {1600, 1200, 320, 200, {0, 0, 1600, 1200}},  // 5 x 6: whole both ways
      {1280, 720, 320, 200, {160, 0, 960, 720}},   // wide: bars left and right
      {960, 1000, 320, 200, {0, 140, 960, 720}},   // tall: bars above and below
      {980, 735, 320, 200, {10, 0, 960, 735}},     // 3.06 across snaps to 3
      {1000, 750, 320, 200, {0, 0, 1000, 750}},    // 3.125: too far from 3
      {1440, 1080, 720, 400, {0, 0, 1440, 1080}},  // text: 2 across
      {960, 720, 720, 400, {0, 0, 960, 720}},     {0, 720, 320, 200, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rect got = fit_image(c.win_w, c.win_h, c.src_w, c.src_h);
    EXPECT_EQ(got, c.want) << c.src_w << "x" << c.src_h << " in " << c.win_w << "x" << c.win_h
                           << ": got " << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

// 80 percent of 1280x1024 is 1024x819, which holds 320x240 three times both across and down, hence
// 960x720. The multiple never falls below one, so a 200x100 desktop still gets 320x240, larger
// than itself.
TEST(DefaultWindow, IsTheLargestMultipleOf320x240In80PercentOfTheDesktop) {
  EXPECT_EQ(default_window_size(1280, 1024), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(default_window_size(1920, 1080), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(default_window_size(2560, 1440), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(default_window_size(640, 480), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(default_window_size(200, 100), (Rect{0, 0, 320, 240}));
}

// A mode 13h frame whose every pixel has its own colour pattern.
class ScaledPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.set_video_mode(marquee::hw::k_mode_graphics);
    auto& vga = machine_.untracked_vga();
    for (uint32_t i = 0; i < 64000; ++i)
      vga.memory[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13) & 0xFF);
    for (uint32_t e = 0; e < 256; ++e) {
      vga.dac[3 * e] = static_cast<uint8_t>(e & 63);
      vga.dac[3 * e + 1] = static_cast<uint8_t>((e >> 2) & 63);
      vga.dac[3 * e + 2] = static_cast<uint8_t>((e * 5) & 63);
    }
    marquee::hw::capture_frame(machine_, 1, marquee::hw::retrace_start(1), captured_);
    frame_.update(captured_);
  }
  uint32_t source(uint32_t x, uint32_t y) const {
    return frame_.palette()[frame_.indices()[320 * y + x]];
  }

  marquee::hw::Machine machine_;
  marquee::hw::Frame captured_;
  FrameConverter frame_;
};

TEST_F(ScaledPicture, EveryWindowPixelShowsItsNearestSourcePixelAndTheBarsStayBlack) {
  ASSERT_TRUE(frame_.indexed());
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{960, 720}, {1000, 750}, {333, 250}, {700, 400}}) {
    const Rect r = fit_image(w, h, 320, 200);
    Scaler scaler;
    scaler.configure(320, 200, r);
    std::vector<uint32_t> window(static_cast<size_t>(w) * h, 0xDEADBEEF);
    scaler.scale_all(frame_, window.data(), static_cast<size_t>(w));
    int bad = 0;
    for (int y = 0; y < h && bad < 5; ++y)
      for (int x = 0; x < w && bad < 5; ++x) {
        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        uint32_t want = 0xDEADBEEF;
        if (inside) {
          const uint32_t sx = static_cast<uint32_t>((x - r.x) * 320 / r.w);
          const uint32_t sy = static_cast<uint32_t>((y - r.y) * 200 / r.h);
          want = source(sx, sy);
        }
        const uint32_t got = window[static_cast<size_t>(y) * w + x];
        if (got != want) {
          ++bad;
          ADD_FAILURE() << "window " << w << "x" << h << ", pixel " << x << "," << y
                        << ": expected " << std::hex << want << ", seen " << got;
        }
      }
  }
}

TEST_F(ScaledPicture, ARunDrawsExactlyTheAreaItCovers) {
  const Rect r = fit_image(960, 720, 320, 200);
  Scaler scaler;
  scaler.configure(320, 200, r);
  std::vector<uint32_t> all(960 * 720, 0), one(960 * 720, 0);
  scaler.scale_all(frame_, all.data(), 960);
  const PixelRun run{57, 10, 15};
  const Rect area = scaler.scale_run(frame_, one.data(), 960, run);
  EXPECT_EQ(area, (Rect{30, 206, 15, 3}))
      << area.x << "," << area.y << " " << area.w << "x" << area.h;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 960; ++x) {
      const bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
      const uint32_t want = inside ? all[y * 960 + x] : 0;
      ASSERT_EQ(one[y * 960 + x], want) << "pixel " << x << "," << y;
    }
}

}  // namespace
