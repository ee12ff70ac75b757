// A video export of the built-in show through ffmpeg, as render --video
// makes it: frames a second of the whole export for each container at
// --scale 1 and 4, and the show's own share of it (the run, the scaling,
// the conversion to RGB and the writes to the pipes: this process's CPU
// time) against the export's wall time. The goal for .mp4 at --scale 4 is
// a share under 5%: ffmpeg's encoding is the export's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/ffmpeg_process.h"
#include "host/headless/render.h"

namespace marquee {
namespace {

// Five seconds of the show: the picture fading in and its palette cycling.
constexpr uint32_t k_frames = 350;

double cpu_seconds_of_this_process() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void export_video(benchmark::State& state, const char* extension) {
  if (find_on_path("ffmpeg").empty()) {
    state.SkipWithError("no ffmpeg on the PATH");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "marquee-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  auto data = std::make_unique<PresentationData>();
  std::string error;
  RenderRequest request;
  request.run.frames = k_frames;
  request.video_path = dir + "/show" + extension;
  request.scale = static_cast<uint32_t>(state.range(0));
  request.quiet = true;
  double wall = 0, cpu = 0;
  uint64_t exports = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    state.ResumeTiming();
    const double cpu_before = cpu_seconds_of_this_process();
    const auto start = std::chrono::steady_clock::now();
    if (render(*data, request, error) != 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += cpu_seconds_of_this_process() - cpu_before;
    ++exports;
  }
  std::filesystem::remove_all(dir);
  if (exports == 0) return;
  // N captures at 70 a second make N + 1 video frames.
  state.counters["frames_per_s"] = static_cast<double>(exports * (k_frames + 1)) / wall;
  state.counters["show_share_%"] = 100 * cpu / wall;
}

BENCHMARK_CAPTURE(export_video, mp4, ".mp4")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(export_video, webm, ".webm")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(export_video, mkv, ".mkv")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace marquee
