// How fast --gif turns a run into an animated GIF: the built-in show's
// first 20 s (its fade-in, scroll text and colour cycling) at 50 frames a
// second, written to /dev/null, at --scale 1 and 4; and the show alone, the
// part of that time that is not the GIF's. "captures" is the show's frames
// taken a second (70 a second is real time), "gif_frames" the GIF frames
// written a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/headless/gif_output.h"
#include "host/headless/headless.h"

namespace marquee {
namespace {

constexpr uint32_t k_captures = 1400;

void BM_GifExport(benchmark::State& state) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  decode_presentation(builtin_presentation_file(), *data, error);
  std::FILE* sink = std::fopen("/dev/null", "wb");
  const auto scale = static_cast<uint32_t>(state.range(0));
  uint64_t captures = 0, gif_frames = 0;
  for (auto _ : state) {
    auto show = std::make_unique<PresentationData>(*data);
    headless::HeadlessOptions options;
    options.frames = k_captures;
    options.keep_speaker_events = false;
    std::unique_ptr<headless::GifOutput> gif;
    if (scale > 0) {
      gif = std::make_unique<headless::GifOutput>(sink, scale, exports::k_gif_max_fps);
      options.consumers.push_back(gif.get());
    }
    const headless::HeadlessResult result = headless::run_headless(*show, options);
    if (gif && !gif->finish(result.last_frame, error)) state.SkipWithError(error.c_str());
    captures += result.last_frame;
    if (gif) gif_frames += gif->frames_written();
  }
  std::fclose(sink);
  state.counters["captures"] = benchmark::Counter(double(captures), benchmark::Counter::kIsRate);
  state.counters["gif_frames"] =
      benchmark::Counter(double(gif_frames), benchmark::Counter::kIsRate);
}
// Scale 0: the show alone, no GIF.
BENCHMARK(BM_GifExport)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee
