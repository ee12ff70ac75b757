// The machine's share of a frame, and whole frames of the show.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/headless/headless.h"
#include "hw/machine.h"
#include "hw/operations.h"

namespace marquee {
namespace {

// Takes every capture into a dump-sized body, as a host with outputs does.
class CaptureBody : public hw::MachineObserver {
 public:
  std::vector<uint8_t> body = std::vector<uint8_t>(768 + 64000);
  void on_capture(hw::Machine& m, uint32_t, uint64_t) override { hw::write_frame_body(m, body.data()); }
};

// One main-loop frame as the machine sees it: the retrace wait of the
// cycle step, the 34-row band copy after the second wait, and the capture.
void BM_MachineFrame(benchmark::State& state) {
  hw::Machine m;
  CaptureBody capture;
  if (state.range(0) != 0) m.set_observer(&capture);
  m.set_video_mode(hw::k_mode_graphics);
  const std::vector<uint8_t> band(34 * 320, 7);
  for (auto _ : state) {
    hw::wait_retrace(m);
    hw::wait_retrace(m);
    m.copy_to_video(hw::k_graphics_window + 95 * 320, band.data(), static_cast<uint32_t>(band.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MachineFrame)->Arg(0)->Arg(1)->ArgNames({"capture"});

// Whole frames of the built-in show, main loop included, no outputs.
void BM_ShowFrames(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  auto data = std::make_unique<PresentationData>();
  for (auto _ : state) {
    std::string error;
    decode_presentation(builtin_presentation_file(), *data, error);
    HeadlessOptions options;
    options.frames = frames;
    benchmark::DoNotOptimize(run_headless(*data, options));
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ShowFrames)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee
