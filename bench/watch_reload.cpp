// From a save to the new show's first frame, as play --watch goes through
// it: show.toml of the built-in show folder saved by rename, the folder
// watch's 50 ms of quiet, the build of the folder, and a fresh machine
// running the show up to its first captured frame. The window adds what
// the clock makes it wait: up to one frame of the old show before the
// player looks for the new one, then the new show's first retrace (one
// frame, 14.3 ms, after its start). The goal is 200 ms from the save.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "authoring/show_folder.h"
#include "authoring/unpack.h"
#include "builtin_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/folder_watch.h"
#include "hw/machine.h"
#include "show/run_show.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double k_frame_ms = 1000.0 / 70.0;

struct Folder : bench::BuiltinFolder {
  // show.toml saved as editors save it, with a comment that differs each time.
  void save(int n) const {
    const fs::path temporary = dir / ".show.toml.swp";
    std::ofstream(temporary) << manifest << "# save " << n << "\n";
    fs::rename(temporary, dir / "show.toml");
  }
};

// Ends the run at the first captured frame.
class FirstFrame : public hw::MachineObserver {
 public:
  void on_capture(hw::Machine& machine, uint32_t, uint64_t) override { machine.request_stop(); }
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_SaveToFirstFrame(benchmark::State& state) {
  const Folder folder;
  files::FolderWatch watch;
  std::string error;
  if (!watch.open(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  watch.set_folders({{folder.dir.string(), {}}});
  auto built = std::make_unique<PresentationData>();
  auto playing = std::make_unique<PresentationData>();
  double quiet_ms = 0, build_ms = 0, start_ms = 0;
  int n = 0;
  for (auto _ : state) {
    const auto saved = Clock::now();
    folder.save(++n);
    if (watch.wait() != files::FolderWatch::Wait::changed) std::abort();
    const auto seen = Clock::now();
    authoring::Diagnostics diag;
    if (!authoring::build_show_folder(folder.dir.string(), *built, diag)) std::abort();
    const auto rebuilt = Clock::now();
    *playing = *built;
    auto machine = std::make_unique<hw::Machine>();
    FirstFrame first;
    machine->set_observer(&first);
    try {
      run_show(*machine, *playing);
    } catch (const hw::RunStopped&) {
    }
    const auto framed = Clock::now();
    quiet_ms += ms_between(saved, seen);
    build_ms += ms_between(seen, rebuilt);
    start_ms += ms_between(rebuilt, framed);
    state.SetIterationTime(std::chrono::duration<double>(framed - saved).count());
  }
  const double runs = double(state.iterations());
  state.counters["watch_ms"] = quiet_ms / runs;
  state.counters["build_ms"] = build_ms / runs;
  state.counters["first_frame_ms"] = start_ms / runs;
  state.counters["in_window_at_most_ms"] = (quiet_ms + build_ms + start_ms) / runs + 2 * k_frame_ms;
}
BENCHMARK(BM_SaveToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
}  // namespace marquee
