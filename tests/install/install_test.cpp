// The tree that cmake --install makes, as a user who installed the
// program meets it: the programs in bin, manual pages that man renders, the
// docs and the example shows, and the installed marquee-tool working from
// there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::read_text;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::ToolRun;

std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool have_program(const std::string& name) {
  return run_command_line("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// The files under dir, relative to it.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir));
  std::sort(files.begin(), files.end());
  return files;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempDir("install");
    prefix_ = temp_->dir() / "prefix with space";
    install_ =
        run_command_line(std::string(MARQUEE_CMAKE) + " --install " + quoted(MARQUEE_BINARY_DIR) +
                         " --prefix " + quoted(prefix_) + " 2>&1");
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.output; }

  // The installed marquee-tool with args, run from the prefix's parent so
  // that nothing of the build tree is near.
  static ToolRun installed_tool(const std::string& args) {
    return run_command_line("cd " + quoted(temp_->dir()) + " && DISPLAY= WAYLAND_DISPLAY= " +
                            quoted(prefix_ / "bin" / "marquee-tool") + " " + args + " 2>&1");
  }

  static inline TempDir* temp_ = nullptr;
  static inline fs::path prefix_;
  static inline ToolRun install_{-1, {}};
};

TEST_F(Installed, HoldsTheProgramsManualsDocsAndExamples) {
  std::vector<const char*> programs{"marquee-tool"};
  if (MARQUEE_INSTALL_HAS_PLAYER) programs.push_back("marquee");
  for (const char* p : programs)
    EXPECT_EQ(::access((prefix_ / "bin" / p).c_str(), X_OK), 0) << p << " is not installed";

  // Each manual page renders, with no warning from the formatter but for
  // lines it cannot break to the width, and holds its program's own text.
  const struct {
    const char* page;
    std::vector<const char*> holds;
  } manuals[] = {
      {"marquee.1", {"NAME", "marquee - play", "SYNOPSIS", "F11", "SEE ALSO"}},
      {"marquee-tool.1",
       {"NAME", "SYNOPSIS", "COMMANDS", "marquee-tool render", "marquee-tool fonts",
        "--speaker-filter", "SEE ALSO"}},
  };
  for (const auto& m : manuals) {
    const fs::path page = prefix_ / "share" / "man" / "man1" / m.page;
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    if (!have_program("man")) continue;
    const ToolRun shown =
        run_command_line("MANWIDTH=200 LC_ALL=C.UTF-8 man -l " + quoted(page) + " 2>&1");
    EXPECT_EQ(shown.status, 0) << m.page << ":\n" << shown.output;
    for (const char* text : m.holds)
      EXPECT_NE(shown.output.find(text), std::string::npos) << m.page << " lacks " << text;
    if (have_program("groff")) {
      const ToolRun warnings =
          run_command_line("groff -t -man -Tutf8 -ww -Wbreak -z " + quoted(page) + " 2>&1");
      EXPECT_EQ(warnings.output, "") << m.page;
    }
  }

  // The README heads the docs, so that its links to docs/ hold.
  const fs::path doc = prefix_ / "share" / "doc" / "marquee";
  EXPECT_EQ(read_text(doc / "README.md"), read_text(fs::path(MARQUEE_SOURCE_DIR) / "README.md"));
  // The licence beside it; docs/licences.md, among the docs, names the others.
  EXPECT_EQ(read_text(doc / "LICENSE"), read_text(fs::path(MARQUEE_SOURCE_DIR) / "LICENSE"));
  EXPECT_TRUE(fs::is_regular_file(doc / "docs" / "licences.md"));
  const fs::path docs_source = fs::path(MARQUEE_SOURCE_DIR) / "docs";
  ASSERT_FALSE(files_under(docs_source).empty());
  EXPECT_EQ(files_under(doc / "docs"), files_under(docs_source));
  for (const fs::path& f : files_under(docs_source))
    EXPECT_EQ(read_text(doc / "docs" / f), read_text(docs_source / f)) << f;

  // Every example show of the checkout, and nothing else.
  const fs::path examples_source = fs::path(MARQUEE_SOURCE_DIR) / "examples";
  EXPECT_EQ(files_under(prefix_ / "share" / "marquee" / "examples"), files_under(examples_source));
}

TEST_F(Installed, TheToolRunsFromTheInstalledTree) {
  const ToolRun version = installed_tool("--version");
  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output.rfind("marquee-tool " MARQUEE_VERSION " ", 0), 0u) << version.output;

  // Five frames of the built-in show, as the build tree's tool renders them.
  const fs::path installed_dump = temp_->dir() / "installed.dump";
  const fs::path built_dump = temp_->dir() / "built.dump";
  const ToolRun r = installed_tool("render --frames 5 --dump " + quoted(installed_dump));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(run_command_line(std::string(MARQUEE_TOOL_PATH) + " render --frames 5 --dump " +
                             quoted(built_dump))
                .status,
            0);
  EXPECT_GT(fs::file_size(installed_dump), 0u);
  EXPECT_TRUE(read_text(installed_dump) == read_text(built_dump));
}

// marquee's debug information is installed where gdb finds it, in the
// .debug folder beside the program, whatever the prefix.
TEST_F(Installed, GdbFindsTheInstalledPlayersDebugInformation) {
  if (!MARQUEE_INSTALL_HAS_PLAYER) GTEST_SKIP() << "the marquee program is not part of this build";
  if (!MARQUEE_INSTALL_SMALL_PLAYER) GTEST_SKIP() << "this build keeps marquee's debug information";
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "bin" / ".debug" / "marquee.debug"));
  if (!have_program("gdb")) GTEST_SKIP() << "gdb is not installed";
  const ToolRun said =
      run_command_line("gdb -nx -batch -ex 'info functions run_standalone_player' " +
                       quoted(prefix_ / "bin" / "marquee") + " 2>&1");
  EXPECT_NE(said.output.find("standalone.cpp:"), std::string::npos) << said.output;
}

// build --exe copies the marquee program it finds beside marquee-tool and
// appends the presentation and its trailer.
TEST_F(Installed, BuildExeFindsTheInstalledPlayer) {
  if (!MARQUEE_INSTALL_HAS_PLAYER) GTEST_SKIP() << "the marquee program is not part of this build";
  if (installed_tool("build --help").status != 0)
    GTEST_SKIP() << "this marquee-tool has no build command";
  const fs::path mqp = temp_->dir() / "show.mqp";
  const fs::path exe = temp_->dir() / "standalone";
  ASSERT_EQ(installed_tool("builtin " + quoted(mqp)).status, 0);
  const ToolRun r = installed_tool("build " + quoted(mqp) + " --exe " + quoted(exe));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(::access(exe.c_str(), X_OK), 0);
  // The installed marquee, then the presentation, then the trailer: its
  // signature and the presentation's offset, 64-bit little-endian.
  const std::string player = read_text(prefix_ / "bin" / "marquee");
  const std::string built = read_text(exe);
  ASSERT_GT(built.size(), player.size() + 16);
  EXPECT_TRUE(built.compare(0, player.size(), player) == 0)
      << "not a copy of the installed marquee";
  const std::string trailer = built.substr(built.size() - 16);
  EXPECT_EQ(trailer.substr(0, 8), "MQPTRAIL");
  uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = offset << 8 | static_cast<uint8_t>(trailer[8 + size_t(i)]);
  EXPECT_EQ(offset, player.size());
}

}  // namespace
