// The player's own share of a frame of the built-in show and of each
// example: taking the frame and finding what changed since the last one
// (FrameConverter::update), with the number of runs and pixels it hands the
// window, and spreading those runs over the window (Scaler::scale_run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/show_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "example_folders.h"
#include "hw/frame.h"
#include "hw/machine.h"
#include "player/frame_converter.h"
#include "player/scaler.h"
#include "show/run_show.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;

// The show as the player gets it; an empty folder is the built-in show.
std::unique_ptr<PresentationData> show_data(const fs::path& folder) {
  auto data = std::make_unique<PresentationData>();
  if (folder.empty()) {
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    return data;
  }
  authoring::Diagnostics diag;
  if (!authoring::build_show_folder(folder.string(), *data, diag)) std::abort();
  return data;
}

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

// Frames 150 to 2000 of a show (scroll text and cycling), with and without
// the conversion: the difference is the player's share.
void BM_ConvertShowFrames(benchmark::State& state, const fs::path& folder) {
  const auto data = show_data(folder);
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

// The same frames drawn into a window: 960x720 (3 dots across, whole) or
// 1000x750 (3.125 across, a map per column), every changed run scaled as
// the window is repainted.
class Scaling : public hw::MachineObserver {
 public:
  Scaling(int window_w, int window_h) : window_w_(window_w), window_h_(window_h) {
    window_.resize(static_cast<size_t>(window_w) * window_h);
  }
  void on_capture(hw::Machine& m, uint32_t frame, uint64_t t_units) override {
    if (frame >= 2000) m.request_stop();
    hw::capture_frame(m, frame, t_units, *captured_);
    converter_.update(*captured_);
    if (scaler_.source_w() != converter_.width() || scaler_.source_h() != converter_.height())
      scaler_.configure(
          converter_.width(), converter_.height(),
          player::fit_image(window_w_, window_h_, static_cast<int>(converter_.width()),
                            static_cast<int>(converter_.height())));
    if (frame < 150) return;
    for (const player::PixelRun& r : converter_.runs()) {
      const player::Rect drawn =
          scaler_.scale_run(converter_, window_.data(), static_cast<size_t>(window_w_), r);
      pixels += static_cast<uint64_t>(drawn.w) * static_cast<uint64_t>(drawn.h);
    }
    checksum += window_[window_.size() / 2];
  }
  uint64_t pixels = 0, checksum = 0;

 private:
  int window_w_, window_h_;
  std::vector<uint32_t> window_;
  player::FrameConverter converter_;
  player::Scaler scaler_;
  std::unique_ptr<hw::Frame> captured_ = std::make_unique<hw::Frame>();
};

void BM_ScaleShowFrames(benchmark::State& state, const fs::path& folder) {
  const auto data = show_data(folder);
  uint64_t pixels = 0;
  for (auto _ : state) {
    auto show = std::make_unique<PresentationData>(*data);
    hw::Machine machine;
    Scaling scaling(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 3 / 4);
    machine.set_observer(&scaling);
    try {
      run_show(machine, *show);
    } catch (const hw::RunStopped&) {
    }
    pixels += scaling.pixels;
    benchmark::DoNotOptimize(scaling.checksum);
  }
  state.counters["window pixels/frame"] =
      double(pixels) / double(int64_t(state.iterations()) * 1850);
  state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
void register_show(const std::string& name, const fs::path& folder) {
  benchmark::RegisterBenchmark(("BM_ConvertShowFrames/" + name).c_str(), BM_ConvertShowFrames,
                               folder)
      ->Arg(0)
      ->Arg(1)
      ->ArgNames({"convert"})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_ScaleShowFrames/" + name).c_str(), BM_ScaleShowFrames, folder)
      ->Arg(960)
      ->Arg(1000)
      ->ArgNames({"window"})
      ->Unit(benchmark::kMillisecond);
}

// The built-in show, then the examples in name order.
const bool registered = [] {
  register_show("builtin", {});
  for (const fs::path& f : bench::example_folders()) register_show(f.filename().string(), f);
  return true;
}();

}  // namespace
}  // namespace marquee
