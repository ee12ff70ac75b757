// marquee-tool render as a user runs it: exit codes, messages, outputs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using marquee::testing::read_text;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

// Runs the command-line tool as a separate process and judges it by exit status, printed text and
// the files it leaves. The fixture gives each test a fresh temporary folder, so an entry count
// there reveals stray outputs and temporaries. The statuses tested directly are 0 for success and
// 1 for an output that cannot be written, while wrong arguments and bad input go through
// refuses(), which also looks for a given phrase in the message.
class RenderCli : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return temp_.path(name); }
  TempDir temp_{"cli"};
};

TEST_F(RenderCli, UsageErrorsExitTwoAndLeaveNoFiles) {
  // Added to most cases so that there are three outputs the tool could have created before it
  // noticed the mistake.
  const std::string outs =
      " --dump " + path("d") + " --speaker-log " + path("s") + " --stdout " + path("o");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"render" + outs, "--frames"},
      {"render --frames 0" + outs, "--frames"},
      {"render --frames x" + outs, "--frames"},
      {"render --frames 10 --bios-ticks 1573040" + outs, "--bios-ticks"},
      {"render --frames 10 --key-at -1" + outs, "--key-at"},
      {"render --frames 10 --bogus" + outs, "--bogus"},
      {"render --frames", "needs a value"},
      {"render a.mqp b.mqp --frames 1", "one presentation"},
      {"render " + path("missing.mqp") + " --frames 10" + outs, "missing.mqp"},
      {"frobnicate", "unknown command"},
      {"render --frames 5 --dump " + path("x") + " --stdout " + path("x"), "two outputs"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(refuses(c.args, c.says));
    // The folder is shared by all the cases, so this is checked after each one to tie a stray file
    // to the arguments that caused it.
    EXPECT_EQ(temp_.entries(), 0u) << c.args;
  }
}

TEST_F(RenderCli, AnInvalidPresentationIsRefusedByName) {
  std::ofstream(path("bad.mqp")) << "MARQUEE but not really";
  EXPECT_TRUE(refuses("render " + path("bad.mqp") + " --frames 5 --dump " + path("d"), "bad.mqp"));
  // Only the dump is looked for, since bad.mqp itself stays in the folder.
  EXPECT_FALSE(fs::exists(path("d")));
}

TEST_F(RenderCli, AnUnwritableOutputExitsOneAndLeavesNothing) {
  // The dump could be written and only the speaker log cannot, as its folder does not exist. The
  // empty folder afterwards therefore shows that the good output is withdrawn together with the
  // bad one.
  const ToolRun r =
      tool("render --frames 5 --dump " + path("d") + " --speaker-log " + path("no/such/dir/s"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("no/such/dir/s"), std::string::npos) << r.output;
  EXPECT_EQ(temp_.entries(), 0u);
}

TEST_F(RenderCli, WritesDumpSpeakerLogAndStandardOutput) {
  const ToolRun r = tool("render --frames 400 --key-at 150 --dump " + path("d") +
                         " --speaker-log " + path("s") + " --stdout " + path("o"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(temp_.entries(), 3u) << "no temporary files left";
  std::ifstream dump(path("d"), std::ios::binary);
  char header[24];
  dump.read(header, 24);
  EXPECT_EQ(std::string(header, 4), "MQFR");
  EXPECT_EQ(header[4], 1) << "the first record is frame 1";
  std::ifstream log(path("s"));
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first, "0 0 0");
  EXPECT_EQ(read_text(path("o")), "\r");
}

TEST_F(RenderCli, EveryKeyAtIsTaken) {
  // The built-in show ends at its first key: of keys after frames 150 and
  // 300, the one after 150 ends it, as it does alone.
  const auto dump_of = [&](const std::string& keys, const std::string& name) {
    const ToolRun r = tool("render --frames 2000 -q " + keys + " --dump " + path(name.c_str()));
    EXPECT_EQ(r.status, 0) << keys << "\n" << r.output;
    return read_text(path(name.c_str()));
  };
  const std::string both = dump_of("--key-at 150 --key-at 300", "both");
  EXPECT_EQ(both, dump_of("--key-at 150", "first"));
  EXPECT_NE(both, dump_of("--key-at 300", "second"));
}

TEST_F(RenderCli, ADeviceIsWrittenInPlace) {
  // Renaming a finished output over /dev/null would replace the device.
  const ToolRun r = tool("render --frames 3 --dump /dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(RenderCli, BuiltinWritesAFileThatRenders) {
  ASSERT_EQ(tool("builtin " + path("b.mqp")).status, 0);
  // The same number appears in the message render gives for a file that is too large, so a change
  // of size has to be made in both expectations.
  EXPECT_EQ(fs::file_size(path("b.mqp")), 105014u);
  const ToolRun r = tool("render " + path("b.mqp") + " --frames 3 --dump " + path("d"));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(ToolHelp, EveryCommandHasHelp) {
  // Asking for help is a success with status 0, unlike a usage error, even though render without
  // --frames is otherwise refused.
  for (const char* c : {"--help", "render --help", "builtin --help"}) {
    const ToolRun r = tool(c);
    EXPECT_EQ(r.status, 0) << c;
    EXPECT_NE(r.output.find("usage"), std::string::npos) << c << "\n" << r.output;
  }
}

}  // namespace
