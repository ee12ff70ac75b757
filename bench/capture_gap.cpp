// The longest stretch of real time the show spends between two captures,
// for the built-in presentation and for the slowest whole-show inputs the
// fuzzer found (bench/slow-units/, in the format of fuzz/show_input.h).
// A real-time host presents a frame every 1/70 s, about 14.3 ms; the work
// the show does on the bus between two retraces must stay far below that
// (the goal is under 1 ms) whatever the presentation holds.
//
// The gaps are measured in the thread's CPU time, so that the host being
// preempted (a scheduler tick on a busy machine costs 4 ms) is not taken
// for the show's work. Each benchmark's time is the longest gap of one run
// (manual time); worst_gap_us is the smallest of the runs' longest gaps,
// the one every run showed. MARQUEE_GAP_INPUTS, a list of
// folders separated by ':', adds every file in them: run it over a fuzzer's
// corpus to find the inputs worth keeping in bench/slow-units/.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/presentation_codec.h"
#include "fuzz/show_input.h"
#include "hw/machine.h"
#include "show/run_show.h"

namespace marquee {
namespace {

// The calling thread's CPU time, user and system.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};
using Clock = ThreadCpuClock;

// Times the show's work between captures; takes no frames, so what is
// measured is the show and the machine alone.
class GapTimer : public hw::MachineObserver {
 public:
  GapTimer(uint32_t frames, std::optional<uint32_t> key_frame)
      : frames_(frames), key_frame_(key_frame) {}

  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t) override {
    const Clock::time_point now = Clock::now();
    if (frame > 1) longest_ = std::max(longest_, now - last_);
    if (key_frame_ && frame == *key_frame_) machine.push_key(0x3920);
    if (frame >= frames_ && !machine.ended()) machine.request_stop();
    frames_seen_ = frame;
    last_ = Clock::now();
  }

  Clock::duration longest() const { return longest_; }
  uint32_t frames_seen() const { return frames_seen_; }

 private:
  uint32_t frames_;
  std::optional<uint32_t> key_frame_;
  Clock::time_point last_{};
  Clock::duration longest_{};
  uint32_t frames_seen_ = 0;
};

void BM_CaptureGap(benchmark::State& state, std::vector<uint8_t> input) {
  const fuzz::ShowRun run = fuzz::lay_over_builtin(input);
  // As the whole-show fuzzer runs it: some frames past a key.
  const uint32_t frames = run.key_frame ? *run.key_frame + 400 : run.frames;
  auto data = std::make_unique<PresentationData>();
  Clock::duration shortest_longest = Clock::duration::max();
  uint32_t frames_seen = 0;
  for (auto _ : state) {
    std::string error;
    if (!decode_presentation(run.file, *data, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    GapTimer timer(frames, run.key_frame);
    auto machine = std::make_unique<hw::Machine>(run.bios_ticks);
    machine->set_observer(&timer);
    try {
      run_show(*machine, *data);
      machine->run_final_captures();
    } catch (const hw::RunStopped&) {
    }
    state.SetIterationTime(std::chrono::duration<double>(timer.longest()).count());
    shortest_longest = std::min(shortest_longest, timer.longest());
    frames_seen = timer.frames_seen();
  }
  state.counters["frames"] = frames_seen;
  state.counters["worst_gap_us"] =
      std::chrono::duration<double, std::micro>(shortest_longest).count();
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void register_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files)
    benchmark::RegisterBenchmark(("BM_CaptureGap/" + file.filename().string()).c_str(),
                                 BM_CaptureGap, read_bytes(file))
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMicrosecond);
}

const bool k_registered = [] {
  benchmark::RegisterBenchmark("BM_CaptureGap/builtin", BM_CaptureGap, std::vector<uint8_t>{})
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMicrosecond);
  register_folder(std::filesystem::path(__FILE__).parent_path() / "slow-units");
  if (const char* more = std::getenv("MARQUEE_GAP_INPUTS")) {
    std::string list = more;
    size_t start = 0;
    while (start <= list.size()) {
      const size_t end = std::min(list.find(':', start), list.size());
      if (end > start) register_folder(list.substr(start, end - start));
      start = end + 1;
    }
  }
  return true;
}();

}  // namespace
}  // namespace marquee
