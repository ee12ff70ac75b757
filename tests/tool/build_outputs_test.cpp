// Where marquee-tool build writes: a device or FIFO in place, the file
// behind a link, never a source of the build or one file for two outputs,
// and all of its outputs or none of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "support/file_tree.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::file_tree;
using marquee::testing::FileTree;
using marquee::testing::read_text;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;
using marquee::testing::tree_difference;

mode_t mode_of(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool have_marquee() { return fs::exists(fs::path(MARQUEE_TOOL_PATH).parent_path() / "marquee"); }

class BuildOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto b = marquee::builtin_presentation_file();
    std::ofstream(path("b.mqp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_EQ(tool("new " + path("show")).status, 0);
  }
  std::string path(const std::string& name) const { return temp_.path(name); }
  // A character device of our own that reads as empty and takes every byte.
  bool make_null_device(const std::string& name) const {
    return ::mknod(path(name).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  }
  TempDir temp_{"build"};
};

TEST_F(BuildOutputs, ADeviceOrFifoIsWrittenInPlaceAndALinkLeadsToTheFileItNames) {
  const std::string b = path("b.mqp");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Through a FIFO the presentation arrives whole, and the FIFO stays.
  ToolRun r = run_command_line("timeout 20 cat " + path("fifo") + " > " + path("got") + " & " +
                               MARQUEE_TOOL_PATH + " build " + b + " -o " + path("fifo") +
                               " 2>&1; status=$?; wait; exit $status");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(path("got")), read_text(b));
  EXPECT_EQ(file_tree(temp_.dir())["fifo"], "FIFO");

  if (make_null_device("null")) {
    r = tool("build " + b + " -o " + path("null"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(file_tree(temp_.dir())["null"], "device 1,3") << "the device is still a device";
  }

  std::ofstream(path("real.mqp")) << "old";
  fs::create_symlink("real.mqp", path("link.mqp"));
  fs::create_symlink("missing/nowhere.mqp", path("dangling.mqp"));
  r = tool("build " + b + " -o " + path("link.mqp"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(file_tree(temp_.dir())["link.mqp"], "link to real.mqp");
  EXPECT_EQ(read_text(path("real.mqp")), read_text(b));
  r = tool("build " + b + " -o " + path("dangling.mqp"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("leads nowhere"), std::string::npos) << r.output;
  EXPECT_EQ(file_tree(temp_.dir())["dangling.mqp"], "link to missing/nowhere.mqp");

  // A name as long as a file name may be still has room for its temporary.
  const std::string long_name = std::string(250, 'n') + ".mqp";
  r = tool("build " + b + " -o " + path(long_name));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(path(long_name)), read_text(b));
}

TEST_F(BuildOutputs, APlayerGoesWhereAnyOutputGoesAndRunsAsTheUmaskAllows) {
  if (!have_marquee()) GTEST_SKIP() << "this build has no marquee program (no SDL2)";
  const std::string b = path("b.mqp");
  for (const auto& [mask, mode] : {std::pair{"022", 0755u}, std::pair{"077", 0700u}}) {
    const ToolRun r = run_command_line(std::string("umask ") + mask + " && " + MARQUEE_TOOL_PATH +
                                       " build " + b + " --exe " + path("player") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(mode_of(path("player")), mode) << "umask " << mask;
  }
  const std::string player = read_text(path("player"));

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ToolRun r = run_command_line("timeout 20 cat " + path("fifo") + " > " + path("got") + " & " +
                               MARQUEE_TOOL_PATH + " build " + b + " --exe " + path("fifo") +
                               " 2>&1; status=$?; wait; exit $status");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(read_text(path("got")) == player) << "the player arrives whole through the FIFO";
  EXPECT_EQ(file_tree(temp_.dir())["fifo"], "FIFO");

  if (make_null_device("null")) {
    r = tool("build " + b + " --exe " + path("null"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(file_tree(temp_.dir())["null"], "device 1,3")
        << "the device did not become a regular file";
  }

  std::ofstream(path("real")) << "old";
  fs::create_symlink("real", path("link"));
  fs::create_symlink("missing/nowhere", path("dangling"));
  r = tool("build " + b + " --exe " + path("link"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(file_tree(temp_.dir())["link"], "link to real");
  EXPECT_TRUE(read_text(path("real")) == player);
  EXPECT_NE(mode_of(path("real")) & 0100, 0u) << "the file behind the link runs";
  r = tool("build " + b + " --exe " + path("dangling"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("leads nowhere"), std::string::npos) << r.output;

  const std::string long_name(250, 'p');
  r = tool("build " + b + " --exe " + path(long_name));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(read_text(path(long_name)) == player);
}

TEST_F(BuildOutputs, AnOutputIsNeverASourceOfTheBuildNorAnotherOutput) {
  // A folder whose script is where its show.toml says.
  fs::create_directories(path("named/text"));
  fs::copy_file(path("show/script.txt"), path("named/text/words.txt"));
  std::ofstream(path("named/show.toml")) << "[scroll]\nscript = \"text/words.txt\"\n";
  fs::create_hard_link(path("show/show.toml"), path("hard-link.toml"));
  fs::create_symlink("show/picture.png", path("picture-link"));
  const std::string b = path("b.mqp"), show = path("show");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {show + " --exe " + show + "/show.toml", "is an input of this run"},
      {show + " --exe " + show + "/fonts/bank0.txt", "is an input of this run"},
      {show + "/ --exe " + show + "/./picture.png", "is an input of this run"},
      {show + " --exe " + path("hard-link.toml"), "is an input of this run"},
      {show + " --exe " + path("picture-link"), "is an input of this run"},
      {path("named") + " --exe " + path("named/text/words.txt"), "is an input of this run"},
      {b + " --html " + b, "is an input of this run"},
      {b + " --dos " + b, "is an input of this run"},
      {show + " --dos " + show + "/script.txt", "is an input of this run"},
      {b + " --html " + path("x.html") + " --dos " + temp_.dir().string() + "/./x.html",
       "one file"},
      {b + " -o " + path("x.mqp") + " --exe " + temp_.dir().string() + "/./x.mqp", "one file"},
      {show + " -o " + path("real.mqp") + " --html " + path("hard-link.toml"), "is an input"},
  };
  const FileTree before = file_tree(temp_.dir());
  for (const auto& c : cases) {
    const ToolRun r = tool("build " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "") << c.args;
  }
  // A player given as the source is not its own output either.
  if (have_marquee()) {
    ASSERT_EQ(tool("build " + b + " --exe " + path("player")).status, 0);
    const FileTree with_player = file_tree(temp_.dir());
    const ToolRun r = tool("build " + path("player") + " --exe " + path("player"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("is an input of this run"), std::string::npos) << r.output;
    EXPECT_EQ(tree_difference(with_player, file_tree(temp_.dir())), "");
  }
}

TEST_F(BuildOutputs, AnOutputThatCannotBeMadeLeavesNoneOfThem) {
  const std::string b = path("b.mqp");
  const bool web = tool("build " + b + " --html " + path("probe.html")).status == 0;
  fs::remove(path("probe.html"));
  const bool dos = tool("build " + b + " --dos " + path("PROBE.EXE")).status == 0;
  fs::remove(path("PROBE.EXE"));
  const bool full = ::mknod(path("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  std::ofstream(path("out.mqp")) << "precious";
  struct Output {
    const char* option;
    std::string good;  // where it goes when another output fails
    const char* name;  // its name in a missing folder
    bool made;         // whether this build can make it at all
  };
  const Output outputs[] = {
      {"-o", path("out.mqp"), "x.mqp", true},
      {"--exe", path("player"), "player", have_marquee()},
      {"--html", path("page.html"), "page.html", web},
      {"--dos", path("SHOW.EXE"), "SHOW.EXE", dos},
  };
  for (const Output& failing : outputs) {
    // Its folder is missing (refused before anything is made), or it is a
    // full disk (found when it is written, after every other one was).
    std::vector<std::string> places = {path("missing/") + failing.name};
    if (full) places.push_back(path("full"));
    for (const std::string& place : places) {
      std::string args = "build " + b + " " + failing.option + " " + place;
      for (const Output& other : outputs)
        if (&other != &failing && other.made)
          args += std::string(" ") + other.option + " " + other.good;
      const FileTree before = file_tree(temp_.dir());
      const ToolRun r = tool(args);
      EXPECT_EQ(r.status, 1) << args << "\n" << r.output;
      EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "") << args << "\n" << r.output;
    }
  }
  EXPECT_EQ(read_text(path("out.mqp")), "precious");
}

TEST_F(BuildOutputs, EndsWithOneLineOfWhatItWroteUnlessQuiet) {
  ToolRun r = tool("build " + path("b.mqp") + " -o " + path("a.mqp"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "wrote " + path("a.mqp") + "\n");
  for (const char* quiet : {"-q", "--quiet"}) {
    r = tool("build " + path("b.mqp") + " " + quiet + " -o " + path("a.mqp"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "") << quiet;
  }
  // Without an output, the folder's presentation goes beside it.
  r = run_command_line("cd " + path("show") + " && " + MARQUEE_TOOL_PATH + " build . 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "wrote " + path("show.mqp") + "\n");
  EXPECT_TRUE(fs::exists(path("show.mqp")));
}

}  // namespace
