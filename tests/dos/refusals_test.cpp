// The five starts the DOS player refuses, on the model PC: each says why in
// one line on standard error and exits with code 1 before it touches a
// port or the screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "authoring/dos_program.h"
#include "dos/dos_show.h"

namespace marquee::dos_test {
namespace {

struct Refusal {
  const char* name;
  void (*make)(emulated_pc::PcSetup& setup, std::vector<uint8_t>& exe);
};

void damage_presentation(std::vector<uint8_t>& exe) {
  // A byte in the middle of the LZ4 block, which follows the player in
  // the load image after the 32-byte MZ header... wherever the reader
  // says it is.
  std::vector<uint8_t> file;
  authoring::DosProgramParts parts;
  std::string error;
  ASSERT_TRUE(authoring::read_dos_program(exe, file, parts, error)) << error;
  const std::size_t header = static_cast<std::size_t>(exe[8] | exe[9] << 8) * 16;
  exe[header + parts.player_bytes + parts.compressed_bytes / 2] ^= 0x40;
  ASSERT_FALSE(authoring::read_dos_program(exe, file, parts, error));
}

const Refusal k_refusals[] = {
    {"Cpu286", [](emulated_pc::PcSetup& s, std::vector<uint8_t>&) { s.older_than_386 = true; }},
    {"Virtual8086", [](emulated_pc::PcSetup& s, std::vector<uint8_t>&) { s.virtual_8086 = true; }},
    {"NoVga", [](emulated_pc::PcSetup& s, std::vector<uint8_t>&) { s.vga = false; }},
    // 192 KiB past the PSP: the player and its stack, but not the
    // presentation's records.
    {"TooLittleMemory",
     [](emulated_pc::PcSetup& s, std::vector<uint8_t>&) {
       s.memory_end_segment = static_cast<uint16_t>(s.psp_segment + 0x3000);
     }},
    {"DamagedPresentation",
     [](emulated_pc::PcSetup&, std::vector<uint8_t>& exe) { damage_presentation(exe); }},
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class DosRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DosRefusal, SaysWhyAndTouchesNothing) {
  emulated_pc::PcSetup setup = player_setup();
  std::vector<uint8_t> exe = dos_program_of(builtin_file());
  GetParam().make(setup, exe);
  if (::testing::Test::HasFatalFailure()) return;
  RunOutputs outputs;
  emulated_pc::PcReport report;
  std::string error;
  ASSERT_TRUE(run_on_pc(exe, setup, {}, outputs, report, error)) << error;
  EXPECT_EQ(report.fault, "");
  EXPECT_TRUE(outputs.ended);
  EXPECT_EQ(outputs.exit_code, 1);
  const std::string message(report.standard_error.begin(), report.standard_error.end());
  // One line, CR LF as DOS ends it.
  ASSERT_GE(message.size(), 12u) << message;
  EXPECT_EQ(message.substr(message.size() - 2), "\r\n");
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_FALSE(report.first_port_access.has_value());
  EXPECT_FALSE(report.first_video_access.has_value());
  EXPECT_TRUE(outputs.standard_output.empty());
  // The one capture after the end shows the DOS prompt as it was.
  const RunOutputs untouched = run_on_machine([](hw::Machine& m) { m.exit_program(1); }, {});
  EXPECT_EQ(outputs.frames, untouched.frames);
}

INSTANTIATE_TEST_SUITE_P(Starts, DosRefusal, ::testing::ValuesIn(k_refusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The five messages are five different reasons.
TEST(DosRefusals, EachSaysItsOwnReason) {
  std::vector<std::string> messages;
  for (const Refusal& r : k_refusals) {
    emulated_pc::PcSetup setup = player_setup();
    std::vector<uint8_t> exe = dos_program_of(builtin_file());
    r.make(setup, exe);
    RunOutputs outputs;
    emulated_pc::PcReport report;
    std::string error;
    ASSERT_TRUE(run_on_pc(exe, setup, {}, outputs, report, error)) << error;
    messages.emplace_back(report.standard_error.begin(), report.standard_error.end());
  }
  for (std::size_t i = 0; i < messages.size(); ++i)
    for (std::size_t j = i + 1; j < messages.size(); ++j)
      EXPECT_NE(messages[i], messages[j]) << k_refusals[i].name << " and " << k_refusals[j].name;
}

}  // namespace
}  // namespace marquee::dos_test
