// What the window shows, frame after frame, drawn only where the converter
// saw a change, must equal each frame drawn whole from what the machine
// shows (frame_image's rendering, scaled nearest-neighbour).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/builtin.h"
#include "core/presentation_file.h"
#include "core/run_show.h"
#include "host/frame_image.h"
#include "host/sdl/frame_converter.h"
#include "host/sdl/scaler.h"

namespace {

using namespace marquee;
using namespace marquee::sdl_host;

class IncrementalWindow : public hw::MachineObserver {
 public:
  IncrementalWindow(int w, int h, uint32_t key_frame, uint32_t last_frame)
      : w_(w), h_(h), key_frame_(key_frame), last_frame_(last_frame), window_(size_t(w) * h) {}

  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t) override {
    converter_.update(machine, frame);
    if (converter_.redraw_all() || scaler_.source_w() != converter_.width()) {
      std::fill(window_.begin(), window_.end(), 0);
      scaler_.configure(converter_.width(), converter_.height(),
                        fit_image(w_, h_, int(converter_.width()), int(converter_.height())));
      scaler_.scale_all(converter_, window_.data(), size_t(w_));
    } else {
      for (const PixelRun& run : converter_.runs()) scaler_.scale_run(converter_, window_.data(), size_t(w_), run);
    }
    check(machine, frame);
    if (frame == key_frame_) machine.push_key(0x3920);
    if (frame >= last_frame_) machine.request_stop();
  }

  int frames_checked = 0;
  int text_frames = 0;
  int graphics_frames = 0;

 private:
  void check(const hw::Machine& machine, uint32_t frame) {
    render_frame_rgb(machine, frame, true, reference_);
    const Rect r = fit_image(w_, h_, int(reference_.width), int(reference_.height));
    (reference_.width == 320 ? graphics_frames : text_frames)++;
    ++frames_checked;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        uint32_t want = 0;
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
          const uint32_t sx = uint32_t((2 * (x - r.x) + 1) * int(reference_.width) / (2 * r.w));
          const uint32_t sy = uint32_t((2 * (y - r.y) + 1) * int(reference_.height) / (2 * r.h));
          const uint8_t* p = &reference_.rgb[3 * (sy * reference_.width + sx)];
          want = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        const uint32_t seen = window_[size_t(y) * w_ + x];
        if (seen != want) {
          ADD_FAILURE() << "frame " << frame << " (" << reference_.width << "x" << reference_.height
                        << " in a " << w_ << "x" << h_ << " window), window pixel " << x << "," << y
                        << ": expected " << std::hex << want << ", seen " << seen;
          throw hw::RunStopped{};
        }
      }
  }

  int w_, h_;
  uint32_t key_frame_, last_frame_;
  std::vector<uint32_t> window_;
  FrameConverter converter_;
  Scaler scaler_;
  RgbImage reference_;
};

TEST(WindowImage, DrawingOnlyTheChangesShowsEveryFrameOfTheBuiltInShow) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *data, error)) << error;
  // The text fade, the fade-in, the picture with scroll text and cycling,
  // a key, the fade-out and the closing screen; in a window of whole and
  // of uneven factors.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{960, 720}, {700, 500}}) {
    auto show = std::make_unique<PresentationData>(*data);
    hw::Machine machine;
    IncrementalWindow window(w, h, 220, 400);
    machine.set_observer(&window);
    try {
      run_show(machine, *show);
      machine.run_final_captures();
    } catch (const hw::RunStopped&) {
    }
    ASSERT_FALSE(HasFailure()) << "in a " << w << "x" << h << " window";
    EXPECT_TRUE(machine.ended()) << "the show did not end within 400 frames";
    EXPECT_GE(window.text_frames, 64);
    EXPECT_GT(window.graphics_frames, 150);
  }
}

TEST(TextRendering, MatchesTheFrameImageOfEveryCellKind) {
  // Blinking and plain cells, line-drawing characters with their ninth
  // column, colours on colours, and the cursor in both phases.
  hw::Machine machine;
  auto& mem = machine.vga().memory;
  const uint8_t chars[] = {'A', 0xC4, 0xB3, 0xDB, 0xB1, 0x01, 'g', 0xDF, 0xC0, ' '};
  for (uint32_t cell = 0; cell < 2000; ++cell) {
    mem[8 * cell] = chars[cell % 10];
    mem[8 * cell + 1] = static_cast<uint8_t>((cell * 37) & 0xFF);
  }
  std::vector<uint8_t> body(hw::frame_body_bytes(hw::k_mode_text));
  hw::write_frame_body(machine, body.data());
  std::vector<uint32_t> mine(720 * 400);
  RgbImage reference;
  for (uint32_t frame : {0u, 8u, 16u, 24u}) {
    render_text_xrgb(body.data(), frame, machine.cursor_row(), machine.cursor_column(), mine.data());
    render_frame_rgb(machine, frame, true, reference);
    ASSERT_EQ(reference.width, 720u);
    for (uint32_t i = 0; i < 720 * 400; ++i) {
      const uint8_t* p = &reference.rgb[3 * i];
      const uint32_t want = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      ASSERT_EQ(mine[i], want) << "frame " << frame << ", pixel " << i % 720 << "," << i / 720 << " (cell "
                               << (i / 720 / 16) * 80 + (i % 720) / 9 << ")";
    }
  }
}

}  // namespace
