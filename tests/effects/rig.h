// What the effect tests share: a machine with the presentation data, and
// ways to read what its display shows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "core/show.h"
#include "hw/machine.h"
#include "hw/operations.h"

namespace marquee::test {

using Dac = std::array<uint8_t, 768>;

inline std::unique_ptr<PresentationData> builtin_data() {
  auto d = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(builtin_presentation_file(), *d, error)) << error;
  return d;
}

// The machine at power-on, with the presentation data beside it.
struct EffectsRig {
  std::unique_ptr<PresentationData> data;
  hw::Machine machine;
  Show show{machine, *data};

  explicit EffectsRig(std::unique_ptr<PresentationData> d = std::make_unique<PresentationData>())
      : data(std::move(d)) {}

  const uint8_t* screen() const { return machine.vga().memory.data(); }
  const Dac& dac() const { return machine.vga().dac; }
  uint64_t frame_now() const { return hw::Machine::frame_at(machine.now_units()); }

  // Moves the clock on to t by reads of video memory (8 units each) and of
  // the input status register (1 unit), which change nothing.
  void advance_to(uint64_t t) {
    uint8_t sink[4096];
    while (machine.now_units() + 8 <= t) {
      const uint64_t n = std::min<uint64_t>((t - machine.now_units()) / 8, sizeof sink);
      machine.copy_from_video(sink, hw::k_graphics_window, static_cast<uint32_t>(n));
    }
    while (machine.now_units() < t) machine.in8(0x3DA);
  }
};

// Calls a function at every capture.
template <typename F>
class OnCapture : public hw::MachineObserver {
 public:
  explicit OnCapture(F f) : f_(std::move(f)) {}
  void on_capture(hw::Machine& m, uint32_t frame, uint64_t t) override { f_(m, frame, t); }

 private:
  F f_;
};

inline std::string rgb(const uint8_t* c) {
  std::ostringstream s;
  s << "(" << int{c[0]} << "," << int{c[1]} << "," << int{c[2]} << ")";
  return s.str();
}

// Lists the first components where two palettes differ.
inline ::testing::AssertionResult palettes_equal(const Dac& expected, const Dac& seen) {
  std::ostringstream out;
  int wrong = 0;
  for (int i = 0; i < 768; ++i) {
    if (expected[i] == seen[i]) continue;
    if (++wrong <= 6)
      out << "\n  entry " << i / 3 << " component " << i % 3 << ": expected " << int{expected[i]}
          << ", seen " << int{seen[i]};
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " DAC components differ:" << out.str();
}

}  // namespace marquee::test
