// The player's own share of a frame of the built-in show: taking the frame
// and finding what changed since the last one (FrameConverter::update),
// with the number of runs and pixels it hands the window.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "hw/frame.h"
#include "hw/machine.h"
#include "player/frame_converter.h"
#include "show/run_show.h"

namespace marquee {
namespace {

class Converting : public hw::MachineObserver {
 public:
  Converting(bool convert, uint32_t from, uint32_t to) : convert_(convert), from_(from), to_(to) {}
  void on_capture(hw::Machine& m, uint32_t frame, uint64_t t_units) override {
    if (frame >= to_) m.request_stop();
    if (!convert_) return;
    hw::capture_frame(m, frame, t_units, *captured_);
    converter.update(*captured_);
    if (frame < from_) return;
    ++frames;
    runs += converter.runs().size();
    for (const player::PixelRun& r : converter.runs()) pixels += r.x1 - r.x0;
  }
  player::FrameConverter converter;
  uint64_t frames = 0, runs = 0, pixels = 0;

 private:
  std::unique_ptr<hw::Frame> captured_ = std::make_unique<hw::Frame>();
  bool convert_;
  uint32_t from_, to_;
};

// Frames 150 to 2000 of the built-in show (scroll text and cycling), with
// and without the conversion: the difference is the player's share.
void BM_ConvertShowFrames(benchmark::State& state) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  decode_presentation(builtin_presentation_file(), *data, error);
  uint64_t frames = 0, runs = 0, pixels = 0;
  for (auto _ : state) {
    auto show = std::make_unique<PresentationData>(*data);
    hw::Machine machine;
    Converting converting(state.range(0) != 0, 150, 2000);
    machine.set_observer(&converting);
    try {
      run_show(machine, *show);
    } catch (const hw::RunStopped&) {
    }
    frames += converting.frames;
    runs += converting.runs;
    pixels += converting.pixels;
  }
  if (frames != 0) {
    state.counters["runs/frame"] = double(runs) / double(frames);
    state.counters["pixels/frame"] = double(pixels) / double(frames);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_ConvertShowFrames)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"convert"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee
