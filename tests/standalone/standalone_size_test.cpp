// The standalone player is a file people mail: built from the built-in
// show it stays small, its debug information kept out of it in
// marquee.debug, where gdb finds it for marquee and for any player copied
// from marquee.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::find_program;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

constexpr uintmax_t k_most_player_bytes = 512u * 1024;

std::string shell_quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What gdb says of the function that plays a player's show.
std::string gdb_functions(const fs::path& program) {
  return run_command_line(shell_quoted(find_program("gdb")) +
                          " -nx -batch -ex 'info functions run_standalone_player' " +
                          shell_quoted(program) + " 2>&1")
      .output;
}

// gdb names the source file and line of the function only with the debug
// information at hand.
bool shows_source_line(const std::string& said) {
  static const std::regex line(
      R"(standalone\.cpp:\n[0-9]+:\s+int marquee::sdl_host::run_standalone_player)");
  return std::regex_search(said, line);
}

TEST(StandaloneSize, TheBuiltInShowsPlayerIsAtMostHalfAMegabyte) {
  if (!MARQUEE_SMALL_PLAYER) GTEST_SKIP() << "this build keeps its debug information in marquee";
  TempDir temp("standalone-size");
  const fs::path mqp = temp.dir() / "builtin.mqp", exe = temp.dir() / "intro";
  ASSERT_EQ(tool("builtin " + shell_quoted(mqp)).status, 0);
  const ToolRun b = tool("build " + shell_quoted(mqp) + " --exe " + shell_quoted(exe));
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_LE(fs::file_size(exe), k_most_player_bytes)
      << "the built-in show's standalone player (marquee " << fs::file_size(MARQUEE_PLAYER_PATH)
      << " bytes, the presentation " << fs::file_size(mqp) << ")";
}

TEST(StandaloneSize, GdbFindsTheDebugInformationOfMarqueeAndOfAPlayerCopiedFromIt) {
  if (!MARQUEE_SMALL_PLAYER) GTEST_SKIP() << "this build keeps its debug information in marquee";
  if (find_program("gdb").empty()) GTEST_SKIP() << "gdb is not installed";
  const fs::path marquee = MARQUEE_PLAYER_PATH;
  const fs::path debug = marquee.string() + ".debug";
  TempDir temp("standalone-gdb");
  const fs::path mqp = temp.dir() / "builtin.mqp";
  ASSERT_EQ(tool("builtin " + shell_quoted(mqp)).status, 0);
  // A player with marquee.debug in the .debug folder beside it, and one
  // mailed alone.
  const fs::path kept = temp.dir() / "kept", alone = temp.dir() / "alone";
  fs::create_directories(kept / ".debug");
  fs::create_directories(alone);
  fs::copy_file(debug, kept / ".debug" / "marquee.debug");
  for (const fs::path& dir : {kept, alone}) {
    const ToolRun b = tool("build " + shell_quoted(mqp) + " --exe " + shell_quoted(dir / "intro"));
    ASSERT_EQ(b.status, 0) << b.output;
  }

  const struct {
    fs::path program;
    bool finds;
  } cases[] = {{marquee, true}, {kept / "intro", true}, {alone / "intro", false}};
  for (const auto& c : cases) {
    const std::string said = gdb_functions(c.program);
    EXPECT_EQ(shows_source_line(said), c.finds) << c.program << ":\n" << said;
  }
}

}  // namespace
