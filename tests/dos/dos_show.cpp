#include "dos/dos_show.h"

#include <gtest/gtest.h>

#include <memory>

#include "authoring/diagnostics.h"
#include "authoring/dos_program.h"
#include "authoring/show_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/emulated_pc/dos_load.h"
#include "show/run_show.h"
#include "support/read_bytes.h"

namespace marquee::dos_test {

const std::vector<uint8_t>& player_image() {
  static const std::vector<uint8_t> image = testing::read_bytes(MARQUEE_DOS_PLAYER_BIN);
  return image;
}

emulated_pc::PcSetup player_setup() {
  static const std::string map = testing::read_text(MARQUEE_DOS_PLAYER_MAP);
  emulated_pc::PcSetup setup;
  setup.probe_cpu_offset = emulated_pc::find_map_label(map, "dos_probe_cpu");
  setup.probe_v86_offset = emulated_pc::find_map_label(map, "dos_probe_v86");
  // The player's account of the machine's time, whose first dword is t.
  setup.clock_offset = emulated_pc::find_map_label(map, "marquee::hw::model_clock");
  EXPECT_TRUE(setup.clock_offset.has_value()) << "the player's map names no model_clock";
  return setup;
}

std::vector<uint8_t> file_of(const PresentationData& data) { return encode_presentation(data); }

std::vector<uint8_t> dos_program_of(std::span<const uint8_t> presentation_file) {
  std::vector<uint8_t> program;
  std::string error;
  if (!authoring::make_dos_program(player_image(), presentation_file, program, error))
    ADD_FAILURE() << error;
  return program;
}

std::vector<uint8_t> builtin_file() {
  const std::span<const uint8_t> file = builtin_presentation_file();
  return {file.begin(), file.end()};
}

std::vector<uint8_t> folder_file(const std::string& dir) {
  auto data = std::make_unique<PresentationData>();
  authoring::Diagnostics diag;
  if (!authoring::build_show_folder(dir, *data, diag)) ADD_FAILURE() << dir << " does not build";
  return file_of(*data);
}

Comparison compare_runs(std::span<const uint8_t> presentation_file, const RunPlan& plan,
                        const emulated_pc::PcSetup& setup) {
  Comparison c;
  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (!decode_presentation(presentation_file, *data, error)) {
    c.difference = "the presentation does not decode: " + error;
    return c;
  }
  c.machine = run_on_machine([&](hw::Machine& machine) { run_show(machine, *data); }, plan);
  if (!run_on_pc(dos_program_of(presentation_file), setup, plan, c.pc, c.pc_report, error)) {
    c.difference = "the DOS program does not load: " + error;
    return c;
  }
  c.pc_fault = c.pc_report.fault;
  c.difference = first_difference(c.machine, c.pc);
  return c;
}

void expect_exact(std::span<const uint8_t> presentation_file, const RunPlan& plan) {
  const Comparison c = compare_runs(presentation_file, plan);
  EXPECT_EQ(c.pc_fault, "");
  EXPECT_EQ(c.difference, "");
  EXPECT_FALSE(c.pc.frames.empty());
  // The player polls the card only where the machine waits too, or a real
  // PC would show half the frames.
  EXPECT_EQ(c.pc_report.polls_in_retrace, 0u);
  EXPECT_EQ(c.pc_report.clock_mismatches, 0u) << c.pc_report.first_clock_mismatch;
}

}  // namespace marquee::dos_test
