// Each show's headless frame against the plain-array floor, side by side in
// one run: the built-in show and every example in examples/, each run
// headless with no outputs, and in the same iteration the same work a frame
// written plainly over plain arrays (Floor, below). A run and its
// floor alternate, so that both see the same load; floor_ratio is the
// show's time a frame over the floor's (goal: at most 1.0 for every show).
// The repetitions' min, median and max are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/show_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "example_folders.h"
#include "host/headless/headless.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t k_frames = 20000;

// The show as a presentation, decoded or built afresh each run, as render
// does; an empty folder is the built-in show.
std::vector<uint8_t> show_file(const fs::path& folder) {
  if (folder.empty()) {
    const auto builtin = builtin_presentation_file();
    return {builtin.begin(), builtin.end()};
  }
  auto data = std::make_unique<PresentationData>();
  authoring::Diagnostics diag;
  if (!authoring::build_show_folder(folder.string(), *data, diag)) std::abort();
  return encode_presentation(*data);
}

// The floor: a frame's work of the show written as plain loops over
// plain arrays, with no machine under it: sixteen palette entries rotated
// and the palette written out, the 34 rows of text moved a pixel left
// (a new glyph column every eight frames), the text laid over the picture
// rows under the band except on guarded colours, and the band copied into
// the screen.
struct Floor {
  static constexpr int rows = 34, columns = 328;
  std::vector<uint8_t> picture = std::vector<uint8_t>(320 * 200);
  std::vector<uint8_t> screen = std::vector<uint8_t>(320 * 200);
  std::vector<uint8_t> text = std::vector<uint8_t>(rows * columns);
  std::vector<uint8_t> band = std::vector<uint8_t>(rows * 320);
  uint8_t palette[768] = {}, dac[768] = {};
  bool guarded[256] = {};
  Floor() {
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
    for (int c = 128; c < 136; ++c) guarded[c] = true;
  }
  void frame(uint32_t k) {
    uint8_t first[3] = {palette[3 * 32], palette[3 * 32 + 1], palette[3 * 32 + 2]};
    for (int i = 3 * 32; i < 3 * 47; ++i) palette[i] = palette[i + 3];
    for (int i = 0; i < 3; ++i) palette[3 * 47 + i] = first[i];
    std::memcpy(dac, palette, sizeof dac);
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = text.data() + r * columns;
      std::memmove(row, row + 1, columns - 1);
      // A glyph column of strokes: one in three columns lit, rows alike.
      row[columns - 1] = (k / 8 + static_cast<uint32_t>(r) / 4) % 3 == 0 ? 200 : 0;
    }
    const uint32_t top = 95;
    std::memcpy(band.data(), picture.data() + top * 320, band.size());
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < 320; ++x) {
        const uint8_t t = text[r * columns + x];
        uint8_t& o = band[r * 320 + x];
        if (t != 0 && !guarded[o]) o = t;
      }
    std::memcpy(screen.data() + top * 320, band.data(), band.size());
  }
};

double floor_seconds(Floor& f) {
  const auto start = Clock::now();
  for (uint32_t k = 0; k < k_frames; ++k) {
    f.frame(k);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(f.screen.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double show_seconds(const std::vector<uint8_t>& file, PresentationData& data) {
  std::string error;
  if (!decode_presentation(file, data, error)) std::abort();
  headless::HeadlessOptions options;
  options.frames = k_frames;
  options.keep_speaker_events = false;
  const auto start = Clock::now();
  benchmark::DoNotOptimize(headless::run_headless(data, options));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ShowAgainstFloor(benchmark::State& state, const fs::path& folder) {
  const std::vector<uint8_t> file = show_file(folder);
  auto data = std::make_unique<PresentationData>();
  auto plain = std::make_unique<Floor>();
  double show = 0, floor = 0;
  for (auto _ : state) {
    floor += floor_seconds(*plain);
    const double s = show_seconds(file, *data);
    show += s;
    state.SetIterationTime(s);
  }
  const double frames = static_cast<double>(state.iterations()) * k_frames;
  state.counters["show_us"] = show / frames * 1e6;
  state.counters["floor_us"] = floor / frames * 1e6;
  state.counters["floor_ratio"] = floor > 0 ? show / floor : 0.0;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void register_show(const std::string& name, const fs::path& folder) {
  benchmark::RegisterBenchmark(("BM_ShowAgainstFloor/" + name).c_str(), BM_ShowAgainstFloor, folder)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(7)
      ->ComputeStatistics("min", least)
      ->ComputeStatistics("max", most)
      ->ReportAggregatesOnly(true);
}

// The built-in show, then the examples in name order.
const bool registered = [] {
  register_show("builtin", {});
  for (const fs::path& f : bench::example_folders()) register_show(f.filename().string(), f);
  return true;
}();

}  // namespace
}  // namespace marquee
