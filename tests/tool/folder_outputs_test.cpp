// Where marquee-tool new and unpack write their folder: never over the
// folder the user is in or one around it, never over a folder that is not
// a show folder, and as the user's umask and links say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/builtin_presentation.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::file_tree;
using marquee::testing::FileTree;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;
using marquee::testing::tree_difference;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FolderOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto b = marquee::builtin_presentation_file();
    std::ofstream(path("b.mqp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::string path(const std::string& name) const { return temp_.path(name); }
  // marquee-tool run in folder `in`.
  ToolRun tool_in(const std::string& in, const std::string& args) const {
    return run_command_line("cd " + path(in) + " && " + MARQUEE_TOOL_PATH + " " + args + " 2>&1");
  }
  TempDir temp_{"folders"};
};

TEST_F(FolderOutputs, NeverReplaceTheFolderTheUserIsInNorOneThatIsNotAShowFolder) {
  // A project folder with its history, the user working inside it.
  fs::create_directories(path("project/.git"));
  fs::create_directories(path("project/work"));
  std::ofstream(path("project/.git/HEAD")) << "ref: refs/heads/main\n";
  std::ofstream(path("project/notes.txt")) << "notes";
  std::ofstream(path("project/work/draft.txt")) << "draft";
  std::ofstream(path("file")) << "a file";
  fs::create_symlink("missing", path("dangling"));
  fs::create_symlink("project", path("to-project"));
  const std::string b = path("b.mqp");
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"new .. --force", 2, "not '..'"},
      {"new . --force", 2, "not '.'"},
      {"new ./ --force", 2, "not '.'"},
      {"new ../work/.. --force", 2, "not '..'"},
      {"unpack " + b + " .. --force", 2, "not '..'"},
      {"new ../../project --force", 2, "is the folder you are in, or holds it"},
      {"new " + path("project/work") + " --force", 2, "is the folder you are in, or holds it"},
      {"new " + path("to-project") + " --force", 2, "is the folder you are in, or holds it"},
      {"unpack " + b + " " + path("project") + " --force", 2, "holds it"},
      {"new " + path("project"), 2, "holds it"},
      {"new " + path("file"), 1, "is not a folder"},
      {"new " + path("dangling") + " --force", 1, "leads nowhere"},
      {"new " + path("missing/show"), 1, "does not exist"},
  };
  const FileTree before = file_tree(temp_.dir());
  for (const auto& c : cases) {
    const ToolRun r = tool_in("project/work", c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "") << c.args;
  }
  // From outside it, --force still leaves a folder that is not a show
  // folder alone, and says why.
  const ToolRun r = tool("new " + path("project") + " --force");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("is not a show folder (it has no show.toml)"), std::string::npos)
      << r.output;
  EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "");
}

TEST_F(FolderOutputs, NewFoldersTakeTheUmaskLinksAndLongNames) {
  ToolRun r =
      run_command_line("umask 027 && " MARQUEE_TOOL_PATH " new " + path("masked") + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(mode_of(path("masked")), 0750u);
  EXPECT_EQ(mode_of(path("masked/fonts")), 0750u);
  EXPECT_EQ(mode_of(path("masked/show.toml")), 0640u);
  EXPECT_EQ(mode_of(path("masked/fonts/bank0.txt")), 0640u);

  // An empty folder keeps its permissions.
  fs::create_directory(path("empty"));
  ::chmod(path("empty").c_str(), 0711);
  r = tool("new " + path("empty"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(mode_of(path("empty")), 0711u);

  // --force through a link replaces the show folder it leads to.
  ASSERT_EQ(tool("new " + path("real")).status, 0);
  std::ofstream(path("real/notes.txt")) << "old";
  fs::create_symlink("real", path("link"));
  r = tool("unpack " + path("b.mqp") + " " + path("link") + " --force");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_TRUE(fs::exists(path("real/show.toml")));
  EXPECT_FALSE(fs::exists(path("real/notes.txt")));

  const std::string long_name(250, 'd');
  r = tool("new " + path(long_name));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(path(long_name + "/fonts/bank0.txt")));
  for (const auto& e : fs::directory_iterator(temp_.dir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos)
        << "left: " << e.path().filename();
}

}  // namespace
