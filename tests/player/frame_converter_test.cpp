// The converter's runs, applied to the image of the frame before, must give
// each frame's image exactly, frame after frame: for the built-in show and
// every example (tall fonts, large cycling areas, moving bands), from the
// start-up effect through the picture, a key, the closing transition and
// the text screen. Runs kept from one frame to the next for cycling, and
// the change sets the capture hands over, are all checked this way.
#include "player/frame_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/show_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/rgb_image.h"
#include "hw/frame.h"
#include "hw/machine.h"
#include "show/run_show.h"

namespace {

using namespace marquee;
namespace fs = std::filesystem;

constexpr uint32_t k_key_frame = 900;
constexpr uint32_t k_last_frame = 1100;

// The image the runs have drawn, at the frame's own size, as 0x00RRGGBB,
// checked against each frame drawn whole.
class RunsImage {
 public:
  // Takes the next capture into the frame, then converts, draws and checks.
  void take(const hw::Machine& machine, uint32_t frame, uint64_t t_units) {
    hw::capture_frame(machine, frame, t_units, *frame_);
    converter_.update(*frame_);
    const uint32_t w = converter_.width();
    if (converter_.redraw_all() || image_.size() != size_t{w} * converter_.height()) {
      image_.assign(size_t{w} * converter_.height(), 0);
      for (uint32_t y = 0; y < converter_.height(); ++y) draw({y, 0, w});
    } else {
      for (const player::PixelRun& run : converter_.runs()) draw(run);
    }
    check();
  }

  uint32_t frames = 0, graphics_frames = 0, runs = 0;
  bool differed = false;

 private:
  void draw(const player::PixelRun& run) {
    ASSERT_LE(run.x0, run.x1);
    ASSERT_LE(run.x1, converter_.width());
    ASSERT_LT(run.y, converter_.height());
    ++runs;
    const size_t at = size_t{run.y} * converter_.width();
    for (uint32_t x = run.x0; x < run.x1; ++x)
      image_[at + x] = converter_.indexed() ? converter_.palette()[converter_.indices()[at + x]]
                                            : converter_.pixels()[at + x];
  }

  void check() {
    exports::frame_to_rgb(*frame_, reference_);
    ++frames;
    if (frame_->graphics()) ++graphics_frames;
    ASSERT_EQ(size_t{reference_.width} * reference_.height, image_.size());
    for (size_t i = 0; i < image_.size() && !differed; ++i) {
      const uint8_t* p = &reference_.rgb[3 * i];
      const uint32_t want = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      if (image_[i] != want) {
        ADD_FAILURE() << "frame " << frame_->number << ", pixel " << i % reference_.width << ","
                      << i / reference_.width << ": expected " << std::hex << want << ", drawn "
                      << image_[i];
        differed = true;
      }
    }
  }

  std::unique_ptr<hw::Frame> frame_ = std::make_unique<hw::Frame>();
  player::FrameConverter converter_;
  std::vector<uint32_t> image_;
  exports::RgbImage reference_;
};

class ShowImage : public hw::MachineObserver {
 public:
  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) override {
    image.take(machine, frame, t_units);
    if (image.differed) throw hw::RunStopped{};
    if (frame == k_key_frame) machine.push_key(0x3920);
    if (frame >= k_last_frame) machine.request_stop();
  }
  RunsImage image;
};

void set_entry(hw::Machine& m, uint8_t entry, uint8_t r, uint8_t g, uint8_t b) {
  m.out8(0x3C8, entry);
  for (uint8_t c : {r, g, b}) m.out8(0x3C9, c);
}

// Cycling with the same entries frame after frame while rows change under
// it now and then, and cycling that changes other entries: a row that
// changed, or other entries, must not be given the runs it had before.
TEST(FrameConverter, KeepsTheRunsOfCyclingOnlyWhileTheyHold) {
  hw::Machine m;
  m.set_video_mode(hw::k_mode_graphics);
  for (uint32_t y = 10; y < 20; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      m.write_video(0xA0000 + 320 * y + x, (x / 5) % 4 == 0 ? 1 : 9);
  RunsImage image;
  for (uint32_t k = 1; k <= 40; ++k) {
    // Entries 1..4 cycle through four colours; from frame 20 on only 1
    // and 2 do, every other frame.
    const bool all_four = k < 20;
    if (all_four || k % 2 == 0)
      for (uint8_t e = 1; e <= (all_four ? 4 : 2); ++e)
        set_entry(m, e, static_cast<uint8_t>(((e + k) % 4) * 20), 10, 30);
    // Rows 12 and 15 are drawn again with the cycled entries elsewhere.
    if (k == 6 || k == 23)
      for (uint32_t x = 0; x < 320; ++x)
        m.write_video(0xA0000 + 320 * 12 + x, (x / 7) % 3 == 0 ? 2 : 9);
    if (k == 9 || k == 26)
      for (uint32_t x = 0; x < 320; ++x)
        m.write_video(0xA0000 + 320 * 15 + x, x % 4 == k % 4 ? 1 : 9);
    image.take(m, k, 0);
    ASSERT_FALSE(image.differed);
  }
  EXPECT_GT(image.runs, 1000u);
}

TEST(FrameConverter, ItsRunsGiveEveryFrameOfEachShow) {
  std::vector<fs::path> shows = {{}};  // the built-in show
  for (const char* name : {"lava-falls", "neon-tunnel", "sunset-grid"})
    shows.push_back(fs::path(MARQUEE_SOURCE_DIR) / "examples" / name);
  for (const fs::path& folder : shows) {
    SCOPED_TRACE(folder.empty() ? "the built-in show" : folder.filename().string());
    auto data = std::make_unique<PresentationData>();
    if (folder.empty()) {
      std::string error;
      ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *data, error)) << error;
    } else {
      authoring::Diagnostics diag;
      ASSERT_TRUE(authoring::build_show_folder(folder.string(), *data, diag));
    }
    hw::Machine machine;
    ShowImage show;
    machine.set_observer(&show);
    try {
      run_show(machine, *data);
      machine.run_final_captures();
    } catch (const hw::RunStopped&) {
    }
    const RunsImage& image = show.image;
    ASSERT_FALSE(image.differed);
    // Past the key: the closing transition and the text screen.
    EXPECT_GT(image.frames, k_key_frame + 30);
    EXPECT_GT(image.graphics_frames, 500u);
    EXPECT_GT(image.runs, 10000u);
  }
}

}  // namespace
