// Runs for the DOS program's tests: a program on the machine itself and a
// DOS program on the model PC, each through the headless host with the
// same keys and frame count, and what tells their outputs apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/emulated_pc/emulated_pc.h"
#include "host/headless/headless.h"

namespace marquee::dos_test {

// What render keeps of a run: the dump, one record a frame (kept as a
// digest of each part, so that a long run needs no copy of its frames),
// the speaker log and the standard output.
struct FrameDigest {
  uint32_t number = 0;
  uint64_t t_units = 0;
  uint64_t header = 0;  // the record's header: frame, t, mode, blanking, size
  uint64_t dac = 0;
  uint64_t screen = 0;  // the pixels, or the text screen and its font
  bool operator==(const FrameDigest&) const = default;
};

struct RunOutputs {
  std::vector<FrameDigest> frames;
  std::string speaker_log;
  std::vector<uint8_t> standard_output;
  bool ended = false;
  uint8_t exit_code = 0;
  // The instruction count at each capture (the model PC's runs).
  std::vector<uint64_t> instructions_at_capture;
};

struct RunPlan {
  std::optional<uint32_t> frames;
  std::vector<uint32_t> key_frames;
  uint32_t bios_ticks = 0;
};

RunOutputs run_on_machine(const std::function<void(hw::Machine&)>& program, const RunPlan& plan);

// The DOS program exe on the model PC; report is the PC's own account
// (its fault, if any). False, with a message, when it cannot be loaded.
bool run_on_pc(std::span<const uint8_t> exe, const emulated_pc::PcSetup& setup, const RunPlan& plan,
               RunOutputs& outputs, emulated_pc::PcReport& report, std::string& error);

// Empty when the two runs gave the same dump, speaker log, standard output
// and end; else the first difference, the frame and what in it.
std::string first_difference(const RunOutputs& expected, const RunOutputs& actual);

// A flat tiny-model image (linked at 0, entered at 0) as an MZ program
// that asks for no more memory than it holds, with the stack at SP.
std::vector<uint8_t> mz_program(std::span<const uint8_t> image, uint16_t sp = 0xFFFE);

}  // namespace marquee::dos_test
