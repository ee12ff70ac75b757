// The machine's share of a frame, and whole frames of the show.
#include "hw/machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/headless/headless.h"
#include "hw/frame.h"
#include "hw/operations.h"
#include "show/run_show.h"

namespace marquee {
namespace {

// Takes every capture into a frame, as a host with outputs does; with
// `body`, writes its dump body too, as the dump writer does.
class Capturing : public hw::MachineObserver {
 public:
  explicit Capturing(bool body) : body_(body) {}
  void on_capture(hw::Machine& m, uint32_t frame, uint64_t t_units) override {
    hw::capture_frame(m, frame, t_units, *frame_);
    if (body_) hw::write_frame_body(*frame_, body_bytes_.data());
  }

 private:
  bool body_;
  std::unique_ptr<hw::Frame> frame_ = std::make_unique<hw::Frame>();
  std::vector<uint8_t> body_bytes_ =
      std::vector<uint8_t>(hw::frame_body_bytes(hw::k_mode_graphics));
};

// One main-loop frame as the machine sees it: the retrace wait of the
// cycle step, the 34-row band copy after the second wait (the band looks
// different every frame, as the scroll text does), and the capture: none
// (0), into a frame (1), into a frame and a dump body (2).
void BM_MachineFrame(benchmark::State& state) {
  hw::Machine m;
  Capturing capture(state.range(0) == 2);
  if (state.range(0) != 0) m.set_observer(&capture);
  m.set_video_mode(hw::k_mode_graphics);
  const std::vector<uint8_t> bands[2] = {std::vector<uint8_t>(34 * 320, 7),
                                         std::vector<uint8_t>(34 * 320, 8)};
  uint32_t n = 0;
  for (auto _ : state) {
    hw::wait_retrace(m);
    hw::wait_retrace(m);
    const std::vector<uint8_t>& band = bands[n++ & 1];
    m.copy_to_video(hw::k_graphics_window + 95 * 320, band.data(),
                    static_cast<uint32_t>(band.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MachineFrame)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"capture"});

// Whole frames of the built-in show, main loop included, no outputs.
void BM_ShowFrames(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  auto data = std::make_unique<PresentationData>();
  for (auto _ : state) {
    std::string error;
    decode_presentation(builtin_presentation_file(), *data, error);
    headless::HeadlessOptions options;
    options.frames = frames;
    benchmark::DoNotOptimize(headless::run_headless(*data, options));
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ShowFrames)->Arg(5000)->Unit(benchmark::kMillisecond);

// Times each capture of a run into one frame, as a host takes them.
class CaptureTimer : public hw::MachineObserver {
 public:
  explicit CaptureTimer(uint32_t frames) : frames_(frames) {}
  void on_capture(hw::Machine& m, uint32_t frame, uint64_t t_units) override {
    const auto start = std::chrono::steady_clock::now();
    hw::capture_frame(m, frame, t_units, *frame_);
    spent_ += std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(frame_->changed_rows);
    ++captures_;
    if (frame >= frames_ && !m.ended()) m.request_stop();
  }
  std::chrono::nanoseconds spent() const { return spent_; }
  uint64_t captures() const { return captures_; }

 private:
  uint32_t frames_;
  std::unique_ptr<hw::Frame> frame_ = std::make_unique<hw::Frame>();
  std::chrono::nanoseconds spent_{};
  uint64_t captures_ = 0;
};

// The captures of the built-in show's first frames (start-up, picture and
// main loop): ns_per_capture is the time inside capture_frame alone.
void BM_ShowCaptures(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  auto data = std::make_unique<PresentationData>();
  std::chrono::nanoseconds spent{};
  uint64_t captures = 0;
  for (auto _ : state) {
    std::string error;
    decode_presentation(builtin_presentation_file(), *data, error);
    CaptureTimer timer(frames);
    auto machine = std::make_unique<hw::Machine>();
    machine->set_observer(&timer);
    try {
      run_show(*machine, *data);
      machine->run_final_captures();
    } catch (const hw::RunStopped&) {
    }
    spent += timer.spent();
    captures += timer.captures();
  }
  state.counters["ns_per_capture"] =
      captures == 0 ? 0.0 : static_cast<double>(spent.count()) / static_cast<double>(captures);
  state.SetItemsProcessed(static_cast<int64_t>(captures));
}
BENCHMARK(BM_ShowCaptures)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee
