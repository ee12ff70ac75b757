// Captures that compare only what the machine noted as written give, frame
// by frame, the same frames and change sets as captures that compare the
// whole screen and DAC, over whole runs of the built-in show and of the
// conformance presentations.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "host/headless/headless.h"
#include "hw/frame.h"

namespace marquee {
namespace {

template <size_t N>
std::string members(const std::bitset<N>& set) {
  std::ostringstream out;
  for (size_t i = 0; i < N; ++i)
    if (set.test(i)) out << i << ' ';
  return out.str();
}

// What differs between two frames, or "" when nothing does.
std::string difference(const hw::Frame& noted, const hw::Frame& full) {
  if (noted.video_mode != full.video_mode) return "video mode";
  if (noted.blanked != full.blanked) return "blanking";
  if (noted.everything_changed != full.everything_changed) return "everything_changed";
  if (noted.changed_rows != full.changed_rows)
    return "changed rows: noted " + members(noted.changed_rows) + "/ whole " +
           members(full.changed_rows);
  if (noted.changed_dac != full.changed_dac)
    return "changed DAC entries: noted " + members(noted.changed_dac) + "/ whole " +
           members(full.changed_dac);
  if (noted.dac != full.dac) return "DAC";
  if (noted.pixels != full.pixels) return "pixels";
  if (noted.cells != full.cells) return "cells";
  if (noted.font != full.font) return "font";
  return "";
}

// Takes every frame twice: once as a host does, from the machine's notes,
// and once compared whole.
class SideBySide {
 public:
  void capture(const hw::Machine& machine, uint32_t number, uint64_t t_units) {
    if (machine.write_notes().tell_after(noted_->taken_from_card, noted_->taken_after_write))
      ++noted_captures;
    hw::capture_frame(machine, number, t_units, *noted_);
    full_->taken_from_card = 0;  // holds no capture: compared whole
    hw::capture_frame(machine, number, t_units, *full_);
    ++captures;
    if (!first_difference.empty()) return;
    const std::string d = difference(*noted_, *full_);
    if (!d.empty()) first_difference = "frame " + std::to_string(number) + ": " + d;
  }

  uint32_t captures = 0;
  uint32_t noted_captures = 0;
  std::string first_difference;

 private:
  std::unique_ptr<hw::Frame> noted_ = std::make_unique<hw::Frame>();
  std::unique_ptr<hw::Frame> full_ = std::make_unique<hw::Frame>();
};

class ShowSideBySide : public headless::FrameConsumer {
 public:
  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override {
    side.capture(machine, frame.number, frame.t_units);
  }
  SideBySide side;
};

class MachineSideBySide : public hw::MachineObserver {
 public:
  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) override {
    side.capture(machine, frame, t_units);
  }
  SideBySide side;
};

TEST(NotedCapture, GivesTheFramesOfAWholeComparisonThroughWholeShows) {
  struct Case {
    const char* name;  // a conformance case, or the built-in show
    uint32_t frames;
    std::optional<uint32_t> key_frame;
  };
  // As the conformance cases run, and the built-in show through its closing
  // transition to the text screen.
  const Case cases[] = {
      {"built-in", 2600, 2000},     {"fade_text_start_and_exit", 1000, 130},
      {"wipes", 1000, 230},         {"cycling_and_palette", 420, {}},
      {"scroll_language", 900, {}}, {"tune_and_music", 900, {}},
      {"wait_and_blank", 700, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = std::make_unique<PresentationData>();
    std::string error;
    if (std::string(c.name) == "built-in") {
      ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *data, error)) << error;
    } else {
      const std::string path =
          std::string(MARQUEE_SOURCE_DIR) + "/tests/conformance/" + c.name + ".mqp";
      ASSERT_TRUE(files::read_presentation_file(path, *data, error)) << error;
    }
    ShowSideBySide show;
    SideBySide& side = show.side;
    headless::HeadlessOptions options;
    options.frames = c.frames;
    if (c.key_frame) options.key_frames = {*c.key_frame};
    options.consumers = {&show};
    options.keep_speaker_events = false;
    headless::run_headless(*data, options);
    EXPECT_EQ(side.first_difference, "");
    EXPECT_GT(side.captures, 100u);
    // Only the first capture and those after a mode set are compared
    // whole; the show sets a mode at most twice.
    EXPECT_GE(side.noted_captures + 3, side.captures) << "the notes were used";
  }
}

// A block copy runs byte by byte on the bus: a capture falls inside it,
// between any two bytes, or on a byte that ends just past the capture.
TEST(NotedCapture, GivesTheFramesOfAWholeComparisonDuringBlockCopies) {
  std::vector<uint8_t> picture(64000);
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 13 / 7);
  for (uint32_t shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE("started " + std::to_string(shift) + " units late");
    hw::Machine m;
    MachineSideBySide observer;
    m.set_observer(&observer);
    m.set_video_mode(hw::k_mode_graphics);
    for (uint32_t i = 0; i < shift; ++i) m.in8(0x3DA);
    m.copy_to_video(hw::k_graphics_window, picture.data(), 64000);
    m.copy_to_video(hw::k_graphics_window + 5, picture.data(), 63000, hw::CopyOrder::descending);
    // Single bytes, each in the next row, up to the first one written after
    // a capture: the last its row gets before the next capture.
    const uint32_t before = observer.side.captures;
    for (uint32_t i = 0; observer.side.captures == before; ++i) {
      const uint32_t offset = 320 * (i % 200) + (i / 200) % 320;
      const auto value = static_cast<uint8_t>(m.vga().memory[offset] ^ 0xFF);
      m.copy_to_video(hw::k_graphics_window + offset, &value, 1);
    }
    while (m.in_retrace()) m.in8(0x3DA);
    m.wait_retrace();  // the next capture
    EXPECT_EQ(observer.side.first_difference, "");
    EXPECT_EQ(observer.side.captures, before + 2);
  }
}

}  // namespace
}  // namespace marquee
