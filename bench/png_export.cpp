// PNG frames a second: the captures of the built-in show (its picture,
// the scroll text and cycling, a key at frame 400 and the closing text
// screen) encoded as --png writes them, native and at --scale 1 and 4.
// The captures are taken once, so that only the encoding is measured.
// 20 times real time is 1400 frames a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/png_frames.h"
#include "host/headless/headless.h"

namespace marquee {
namespace {

class Keeping : public headless::FrameConsumer {
 public:
  void on_frame(const hw::Machine&, const hw::Frame& frame) override {
    frames.push_back(std::make_unique<hw::Frame>(frame));
  }
  std::vector<std::unique_ptr<hw::Frame>> frames;
};

// Every 4th capture of frames 1 to 1000: graphics, fades and the text
// screen in the proportions of the show, in 250 frames' memory.
const std::vector<std::unique_ptr<hw::Frame>>& show_frames() {
  static Keeping keeping = [] {
    Keeping k;
    auto data = std::make_unique<PresentationData>();
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    struct Every4th : headless::FrameConsumer {
      Keeping* into;
      void on_frame(const hw::Machine& m, const hw::Frame& f) override {
        if (f.number % 4 == 0) into->on_frame(m, f);
      }
    } every;
    every.into = &k;
    headless::HeadlessOptions options;
    options.frames = 1000;
    options.key_frames = {400};
    options.consumers = {&every};
    headless::run_headless(*data, options);
    return k;
  }();
  return keeping.frames;
}

// range(0): the scale, 0 for the native size.
void BM_PngFrames(benchmark::State& state) {
  const auto& frames = show_frames();
  exports::PngFrameEncoder encoder(static_cast<uint32_t>(state.range(0)));
  std::string error;
  uint64_t encoded = 0, bytes = 0;
  for (auto _ : state) {
    for (const auto& f : frames) {
      if (!encoder.encode(*f, error)) state.SkipWithError(error.c_str());
      bytes += encoder.png().size();
    }
    encoded += frames.size();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(encoded);
}
BENCHMARK(BM_PngFrames)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee
