// The DOS program that build --dos writes, as every command takes it: built
// from any source, described by info, checked, rendered and unpacked into a
// folder that builds the same program again; a damaged one refused; a name
// that DOS cannot take warned about, with one it can.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::read_bytes;
using marquee::testing::read_text;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

class DosProgramCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tool("new " + path("show")).status, 0);
    const ToolRun r =
        tool("build " + path("show") + " -q -o " + path("show.mqp") + " --dos " + path("SHOW.EXE"));
    if (r.status == 1 && r.output.find("without the DOS player") != std::string::npos)
      GTEST_SKIP() << "this marquee-tool has no DOS player (g++-multilib was not found)";
    ASSERT_EQ(r.status, 0) << r.output;
  }
  std::string path(const std::string& name) const { return temp_.path(name); }
  // The dump of render SOURCE's first 150 frames, or "" when it failed.
  std::string dump_of(const std::string& source) {
    const std::string out = path("run.dump");
    fs::remove(out);
    const ToolRun r = tool("render " + source + " -q --frames 150 --dump " + out);
    EXPECT_EQ(r.status, 0) << source << "\n" << r.output;
    return r.status == 0 ? read_text(out) : std::string();
  }
  TempDir temp_{"dos_program"};
};

TEST_F(DosProgramCommands, EverySourceBuildsTheSameProgramAndEveryCommandTakesIt) {
  const std::vector<uint8_t> program = read_bytes(path("SHOW.EXE"));
  ASSERT_GT(program.size(), 2u);
  EXPECT_EQ(program[0], 'M');
  EXPECT_EQ(program[1], 'Z');
  // From the presentation file, from the program itself, and from the
  // standalone player and the page where this build makes them.
  std::vector<std::string> sources = {path("show.mqp"), path("SHOW.EXE")};
  if (tool("build " + path("show.mqp") + " --exe " + path("player")).status == 0)
    sources.push_back(path("player"));
  if (tool("build " + path("show.mqp") + " --html " + path("page.html")).status == 0)
    sources.push_back(path("page.html"));
  for (const std::string& source : sources) {
    const ToolRun r = tool("build " + source + " --dos " + path("AGAIN.EXE"));
    ASSERT_EQ(r.status, 0) << source << "\n" << r.output;
    EXPECT_EQ(r.output, "wrote " + path("AGAIN.EXE") + "\n");
    EXPECT_TRUE(read_bytes(path("AGAIN.EXE")) == program) << "from " << source;
  }

  // info names its parts; the presentation is the file -o wrote.
  const std::string mqp_bytes = std::to_string(fs::file_size(path("show.mqp")));
  ToolRun r = tool("info " + path("SHOW.EXE") + " --json");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\"kind\": \"DOS program\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\"presentation_bytes\": " + mqp_bytes + ","), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\"file_bytes\": " + std::to_string(program.size()) + ","),
            std::string::npos)
      << r.output;
  r = tool("info " + path("SHOW.EXE"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.rfind(path("SHOW.EXE") + ": DOS program, ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("closing line:       \"Thanks for watching"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("386"), std::string::npos) << "it says what PC it needs\n" << r.output;

  r = tool("check " + path("SHOW.EXE"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  const std::string built = dump_of(path("show.mqp"));
  ASSERT_FALSE(built.empty());
  EXPECT_TRUE(dump_of(path("SHOW.EXE")) == built) << "the program renders as its show does";

  // unpack, then build of the folder, gives the same program byte for byte.
  r = tool("unpack " + path("SHOW.EXE") + " " + path("back"));
  ASSERT_EQ(r.status, 0) << r.output;
  r = tool("build " + path("back") + " -q --dos " + path("BACK.EXE"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(read_bytes(path("BACK.EXE")) == program);

  // Beside the other outputs, in one run, each named in the closing line.
  r = tool("build " + path("show") + " --dos " + path("BOTH.EXE") + " -o " + path("both.mqp"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "wrote " + path("both.mqp") + ", " + path("BOTH.EXE") + "\n");
  EXPECT_TRUE(read_bytes(path("BOTH.EXE")) == program);
}

TEST_F(DosProgramCommands, ADamagedProgramIsRefusedByEveryCommand) {
  std::vector<uint8_t> program = read_bytes(path("SHOW.EXE"));
  ASSERT_GT(program.size(), 1000u);
  // A byte of the compressed show, near the end, before the trailer.
  std::vector<uint8_t> flipped = program;
  flipped[flipped.size() - 100] ^= 0x40;
  std::ofstream(path("FLIPPED.EXE"), std::ios::binary)
      .write(reinterpret_cast<const char*>(flipped.data()),
             static_cast<std::streamsize>(flipped.size()));
  // Cut short: its header says more than there is, so it is no program.
  std::ofstream(path("SHORT.EXE"), std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()),
             static_cast<std::streamsize>(program.size() - 10));
  for (const char* name : {"FLIPPED.EXE", "SHORT.EXE"}) {
    const std::string file = path(name);
    const std::string says = std::string(name) == "FLIPPED.EXE" ? "damaged" : "not a";
    EXPECT_TRUE(refuses("info " + file, says));
    EXPECT_TRUE(refuses("check " + file, says));
    EXPECT_TRUE(refuses("render " + file + " --frames 5 --dump " + path("d"), says));
    EXPECT_TRUE(refuses("unpack " + file + " " + path("out"), says));
    EXPECT_TRUE(refuses("build " + file + " --dos " + path("X.EXE"), says));
    EXPECT_FALSE(fs::exists(path("out")));
    EXPECT_FALSE(fs::exists(path("X.EXE")));
  }
}

TEST_F(DosProgramCommands, ANameDosCannotTakeIsAWarningWithOneItCan) {
  const struct {
    const char* name;
    const char* suggested;  // nullptr: no warning
  } cases[] = {
      {"SHOW.EXE", nullptr},
      {"show.exe", nullptr},  // DOS takes any case
      {"INTRO.COM", nullptr},
      {"a_1-$~!.exe", nullptr},
      {"greetings.exe", "GREETING.EXE"},
      {"my show.exe", "MYSHOW.EXE"},
      {"show.exe.old", "SHOWEXE.EXE"},
      {"intro", "INTRO.EXE"},
      {"intro.bin", "INTRO.EXE"},
      {"intro.html", "INTRO.EXE"},
      {"+.exe", "SHOW.EXE"},
  };
  for (const auto& c : cases) {
    const std::string out = path(c.name);
    const ToolRun r = tool("build " + path("show.mqp") + " --dos '" + out + "'");
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_TRUE(read_bytes(out) == read_bytes(path("SHOW.EXE"))) << c.name << " is written";
    const std::string wrote = "wrote " + out + "\n";
    if (c.suggested == nullptr) {
      EXPECT_EQ(r.output, wrote) << c.name;
      continue;
    }
    // The warning, then the closing line.
    EXPECT_EQ(r.output.rfind(out + ": warning: ", 0), 0u) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(std::string("copy it to the PC as ") + c.suggested + "\n" + wrote),
              std::string::npos)
        << c.name << "\n"
        << r.output;
    if (fs::path(c.name).extension() == ".exe") {
      EXPECT_NE(r.output.find("DOS needs an 8.3 name"), std::string::npos) << r.output;
    }
  }
  EXPECT_TRUE(refuses("build " + path("show.mqp") + " --dos -", "--dos -"));
}

}  // namespace
