// What the show's DOS player asks of a PC's CPU, counted on the model PC:
// x86 instructions per frame of the built-in show's main loop (median and
// worst; every rep iteration one, the tick handler's included), those from
// the first instruction to the first port access, the player's and the
// EXE's sizes, and from the worst frame the slowest PC that keeps 70
// frames a second. The counts are exact and the same on every machine,
// so this is a program that prints them rather than a timing.
//
//   bench_dos_instructions [--check] [SHOW.mqp | SHOW-FOLDER]
//
// Another show than the built-in one is counted the same way. Goals (the
// built-in show's): a main-loop frame at most 80,000 instructions (median and worst),
// the first port access within 2,000,000, the player at most 20 KB and the
// built-in show's EXE at most 36 KB. --check exits 1 when one is missed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "authoring/dos_program.h"
#include "authoring/show_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/emulated_pc/dos_load.h"
#include "host/emulated_pc/emulated_pc.h"
#include "host/headless/headless.h"

namespace {

using namespace marquee;

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The built-in show's start-up fade (64 frames), picture copy and fade-in
// (about 66) are over well before frame 200; from there to frame 900 the
// show is in its main loop. Another show's frames are counted from the
// same frame: an opening that lasts longer (the 320-frame wipes) counts
// into them.
constexpr uint32_t k_first_main_frame = 200;
constexpr uint32_t k_last_frame = 900;

constexpr uint64_t k_frame_goal = 80000;
constexpr uint64_t k_first_port_goal = 2000000;
constexpr std::size_t k_player_goal = 20 * 1024;
constexpr std::size_t k_exe_goal = 36 * 1024;

// What PCs run of such code (16-bit real-mode integer code with string
// moves), in instructions a second: the lower end of the usual figures,
// a 386DX-40 about 4-6 million and a 486DX2-66 about 25-30 million, the
// others in proportion to their clocks (a 386SX pays for its 16-bit bus).
struct Pc {
  const char* name;
  uint64_t instructions_per_second;
};
constexpr Pc k_pcs[] = {
    {"386SX-16", 1300000},    {"386SX-25", 2000000},    {"386DX-25", 2500000},
    {"386DX-33", 3300000},    {"386DX-40", 4000000},    {"486SX-25", 9500000},
    {"486DX-33", 12500000},   {"486DX2-50", 19000000},  {"486DX2-66", 25000000},
    {"486DX4-100", 38000000}, {"Pentium-75", 50000000},
};

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::string show_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (arg.empty() || arg[0] == '-' || !show_path.empty()) {
      std::fprintf(stderr,
                   "usage: bench_dos_instructions [--check] [SHOW.mqp | SHOW-FOLDER]\n"
                   "  counts the DOS player's instructions a frame for the show (the built-in "
                   "one without a path)\n");
      return arg == "--help" ? 0 : 2;
    } else {
      show_path = arg;
    }
  }
  const std::vector<uint8_t> player = read_file(MARQUEE_DOS_PLAYER_BIN);
  const std::string map = [] {
    const std::vector<uint8_t> bytes = read_file(MARQUEE_DOS_PLAYER_MAP);
    return std::string(bytes.begin(), bytes.end());
  }();
  std::vector<uint8_t> show;
  std::string error;
  if (show_path.empty()) {
    const std::span<const uint8_t> builtin = builtin_presentation_file();
    show.assign(builtin.begin(), builtin.end());
  } else if (std::filesystem::is_directory(show_path)) {
    auto data = std::make_unique<PresentationData>();
    authoring::Diagnostics diag;
    if (!authoring::build_show_folder(show_path, *data, diag)) {
      std::fprintf(stderr,
                   "bench_dos_instructions: %s: the folder does not build; check it "
                   "with marquee-tool check\n",
                   show_path.c_str());
      return 2;
    }
    show = encode_presentation(*data);
  } else {
    show = read_file(show_path.c_str());
    auto data = std::make_unique<PresentationData>();
    if (!decode_presentation(show, *data, error)) {
      std::fprintf(stderr, "bench_dos_instructions: %s: %s\n", show_path.c_str(), error.c_str());
      return 2;
    }
  }
  std::vector<uint8_t> exe;
  if (player.empty() || !authoring::make_dos_program(player, show, exe, error)) {
    std::fprintf(stderr, "bench_dos_instructions: no DOS program: %s\n", error.c_str());
    return 2;
  }
  emulated_pc::PcSetup setup;
  setup.profile = true;
  setup.probe_cpu_offset = emulated_pc::find_map_label(map, "dos_probe_cpu");
  setup.probe_v86_offset = emulated_pc::find_map_label(map, "dos_probe_v86");
  const std::unique_ptr<emulated_pc::EmulatedPc> pc =
      emulated_pc::EmulatedPc::create(exe, setup, error);
  if (pc == nullptr) {
    std::fprintf(stderr, "bench_dos_instructions: %s\n", error.c_str());
    return 2;
  }

  std::vector<uint64_t> at_capture;
  headless::HeadlessOptions options;
  options.frames = k_last_frame;
  options.keep_speaker_events = false;
  std::vector<uint64_t> before_main;
  options.on_capture = [&](uint32_t frame) {
    at_capture.push_back(pc->instructions());
    if (frame == k_first_main_frame) before_main = pc->instructions_by_offset();
  };
  headless::run_headless([&](hw::Machine& machine) { pc->run(machine); }, options);
  const emulated_pc::PcReport& report = pc->report();
  if (!report.fault.empty() || at_capture.size() < k_last_frame) {
    std::fprintf(stderr, "bench_dos_instructions: the run stopped at frame %zu: %s\n",
                 at_capture.size(), report.fault.c_str());
    return 2;
  }

  // Frame k's work: the instructions between captures k - 1 and k.
  std::vector<uint64_t> frames;
  for (uint32_t k = k_first_main_frame; k < k_last_frame; ++k)
    frames.push_back(at_capture[k] - at_capture[k - 1]);
  std::vector<uint64_t> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  const uint64_t median = sorted[sorted.size() / 2];
  const uint64_t worst = sorted.back();
  const auto worst_frame = static_cast<uint32_t>(
      k_first_main_frame + 1 + (std::max_element(frames.begin(), frames.end()) - frames.begin()));
  const uint64_t first_port = report.first_port_access.value_or(0);

  std::printf("%s as a DOS program on the model PC (frames %u-%u, main loop, no key)\n",
              show_path.empty() ? "The built-in show" : show_path.c_str(), k_first_main_frame + 1,
              k_last_frame);
  const auto line = [](const char* what, uint64_t value, uint64_t goal) {
    std::printf("  %-36s %10llu   goal at most %llu%s\n", what,
                static_cast<unsigned long long>(value), static_cast<unsigned long long>(goal),
                value <= goal ? "" : "   MISSED");
    return value <= goal;
  };
  bool met = line("instructions a frame, median", median, k_frame_goal);
  met &= line("instructions a frame, worst", worst, k_frame_goal);
  std::printf("  (the worst is frame %u)\n", worst_frame);
  met &= line("instructions to the first port access", first_port, k_first_port_goal);
  met &= line("player image, bytes", player.size(), k_player_goal);
  met &= line("the EXE, bytes", exe.size(), k_exe_goal);
  std::printf("  of the run's instructions, in the tick handler: %llu of %llu\n",
              static_cast<unsigned long long>(report.handler_instructions),
              static_cast<unsigned long long>(report.instructions));

  // 70 frames a second of the worst frame.
  const uint64_t needed = worst * 70;
  const Pc* slowest = nullptr;
  for (const Pc& p : k_pcs)
    if (p.instructions_per_second >= needed) {
      slowest = &p;
      break;
    }
  std::printf("  70 frames a second need %llu instructions a second: DOSBox cycles=fixed %llu\n",
              static_cast<unsigned long long>(needed),
              static_cast<unsigned long long>((needed + 999) / 1000));
  std::printf("  the slowest PC that keeps up: %s (at the lower end of what each PC runs)\n",
              slowest != nullptr ? slowest->name : "none listed");
  // Each step waits for the next retrace: a PC that needs longer than a
  // frame for a step catches every second (third, ...) one, and shows
  // 35 (23, ...) frames a second.
  std::printf("  frames a second of the worst frame:");
  for (const Pc& p : k_pcs) {
    const uint64_t retraces = (needed + p.instructions_per_second - 1) / p.instructions_per_second;
    std::printf(" %s %.1f%s", p.name, 70.0 / static_cast<double>(retraces),
                &p == &k_pcs[std::size(k_pcs) - 1] ? "\n" : ",");
  }

  // Where a main-loop frame's instructions go, by the function (or the
  // start-up file's label) they lie in, for whoever makes the player faster.
  std::vector<emulated_pc::MapSymbol> symbols = emulated_pc::map_symbols(map);
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const auto& a, const auto& b) { return a.offset < b.offset; });
  std::vector<uint64_t> by_symbol(symbols.size(), 0);
  const std::vector<uint64_t>& after = pc->instructions_by_offset();
  for (std::size_t offset = 0; offset < after.size() && offset < before_main.size(); ++offset) {
    const uint64_t n = after[offset] - before_main[offset];
    if (n == 0) continue;
    const auto next = std::upper_bound(
        symbols.begin(), symbols.end(), offset,
        [](std::size_t o, const emulated_pc::MapSymbol& sym) { return o < sym.offset; });
    if (next == symbols.begin()) continue;
    // Of several names at one address, the first.
    auto at = std::prev(next);
    while (at != symbols.begin() && std::prev(at)->offset == at->offset) --at;
    by_symbol[static_cast<std::size_t>(at - symbols.begin())] += n;
  }
  std::vector<std::size_t> order(symbols.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return by_symbol[a] > by_symbol[b]; });
  std::printf("  a main-loop frame's instructions by function (mean of %zu frames):\n",
              frames.size());
  for (std::size_t i = 0; i < order.size() && i < 12 && by_symbol[order[i]] > 0; ++i)
    std::printf("  %10llu  %s\n",
                static_cast<unsigned long long>(by_symbol[order[i]] / frames.size()),
                symbols[order[i]].name.c_str());
  return check && !met ? 1 : 0;
}
