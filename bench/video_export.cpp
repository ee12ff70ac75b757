// A video export of the built-in show through ffmpeg, as render --video
// makes it: frames a second of the whole export for each container at
// --scale 1 and 4, and the show's own share of it: the show run alone and
// this whole process (the run, the scaling, the conversion to RGB and the
// writes to the pipes: its CPU time) against the export's wall time, and
// this process's part of the export's CPU time, ffmpeg's included. The
// goal for .mp4 at --scale 4 is a share under 5%.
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
#include "host/headless/headless.h"
#include "host/headless/render.h"

namespace marquee {
namespace {

// Five seconds of the show: the picture fading in and its palette cycling.
constexpr uint32_t k_frames = 350;

// CPU seconds of this process, or of the children it has waited for
// (ffmpeg, once an export is done).
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The show alone: the same frames run with nothing made of them.
double show_run_seconds(PresentationData& data) {
  headless::HeadlessOptions options;
  options.frames = k_frames;
  options.keep_speaker_events = false;
  const auto start = std::chrono::steady_clock::now();
  headless::run_headless(data, options);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void export_video(benchmark::State& state, const char* extension) {
  if (exports::find_on_path("ffmpeg").empty()) {
    state.SkipWithError("no ffmpeg on the PATH");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "marquee-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  auto data = std::make_unique<PresentationData>();
  std::string error;
  headless::RenderRequest request;
  request.run.frames = k_frames;
  request.video_path = dir + "/show" + extension;
  request.scale = static_cast<uint32_t>(state.range(0));
  request.quiet = true;
  double wall = 0, ours = 0, ffmpeg = 0, show = 0;
  uint64_t exports = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    show += show_run_seconds(*data);
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    state.ResumeTiming();
    const double ours_before = cpu_seconds(RUSAGE_SELF);
    const double ffmpeg_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (headless::render(*data, request, error) != 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours += cpu_seconds(RUSAGE_SELF) - ours_before;
    ffmpeg += cpu_seconds(RUSAGE_CHILDREN) - ffmpeg_before;
    ++exports;
  }
  std::filesystem::remove_all(dir);
  if (exports == 0) return;
  // N captures at 70 a second make N + 1 video frames.
  state.counters["frames_per_s"] = static_cast<double>(exports * (k_frames + 1)) / wall;
  // The show run alone, and this process (run, scaling, RGB, writes),
  // against the export's wall time; and this process's part of all the
  // CPU time the export took, ffmpeg's threads included.
  state.counters["show_run_%_wall"] = 100 * show / wall;
  state.counters["ours_%_wall"] = 100 * ours / wall;
  state.counters["ours_%_cpu"] = 100 * ours / (ours + ffmpeg);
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
