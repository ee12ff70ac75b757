// The show's DOS player on the model PC against the show on the machine:
// a presentation file made into a DOS program, both run with the same keys
// and frames, and what tells them apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/presentation.h"
#include "dos/pc_run.h"

namespace marquee::dos_test {

// The player this build made, and the PC set up with its probe labels.
const std::vector<uint8_t>& player_image();
emulated_pc::PcSetup player_setup();

// A presentation's file, its DOS program, the built-in show's data, and a
// show folder's file.
std::vector<uint8_t> file_of(const PresentationData& data);
std::vector<uint8_t> dos_program_of(std::span<const uint8_t> presentation_file);
std::vector<uint8_t> builtin_file();
std::vector<uint8_t> folder_file(const std::string& dir);

// Both runs of the presentation file; pc_fault is the PC's fault (empty
// when none), and the result is the first difference (empty when exact).
struct Comparison {
  std::string difference;
  std::string pc_fault;
  emulated_pc::PcReport pc_report;
  RunOutputs machine;
  RunOutputs pc;
};
Comparison compare_runs(std::span<const uint8_t> presentation_file, const RunPlan& plan,
                        const emulated_pc::PcSetup& setup = player_setup());

// The test's expectations of compare_runs: no fault, no difference, frames,
// no poll of the card where the machine goes on at once, and the player's
// count of the machine's time right at every poll.
void expect_exact(std::span<const uint8_t> presentation_file, const RunPlan& plan);

}  // namespace marquee::dos_test
