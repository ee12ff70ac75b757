// The output helpers on their own: temporary names, the table a signal
// handler empties, and one output set's identity checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/atomic_file.h"
#include "files/output_set.h"
#include "files/temporaries.h"
#include "support/temp_dir.h"

namespace {

using namespace marquee;
using marquee::testing::TempDir;
namespace fs = std::filesystem;

TEST(TemporaryName, StaysInTheFolderAndWithinTheLongestName) {
  TempDir temp("names");
  const std::string e_acute = "\xC3\xA9";
  const std::string names[] = {
      "d", std::string(243, 'a'), std::string(244, 'a'), std::string(255, 'a'),
      std::string(120, 'x') + std::string(67, 'y') + e_acute + std::string(66, 'z')};
  for (const std::string& name : names) {
    const std::string templ = files::temporary_template(temp.path(name));
    const fs::path p(templ);
    EXPECT_EQ(p.parent_path(), temp.dir()) << name.size();
    const std::string base = p.filename().string();
    EXPECT_LE(base.size(), size_t{NAME_MAX}) << name.size();
    EXPECT_EQ(base.substr(base.size() - 6), "XXXXXX");
    EXPECT_EQ(base.substr(0, std::min<size_t>(name.size(), 10)), name.substr(0, 10))
        << "the name begins like its target";
    EXPECT_NE(base, name);
  }
  // A cut never splits a character: é straddles the 244th byte.
  const std::string cut =
      files::temporary_template(temp.path(std::string(243, 'x') + e_acute + "zzzzzzzzzz"));
  EXPECT_EQ(fs::path(cut).filename().string(), std::string(243, 'x') + ".tmp-XXXXXX");
  EXPECT_EQ(files::temporary_template("plain"), "plain.tmp-XXXXXX");
  // A hidden one starts with a dot and still fits.
  EXPECT_EQ(files::temporary_template("dir/show", true), "dir/.show.tmp-XXXXXX");
  const std::string hidden = files::temporary_template(temp.path(std::string(250, 'h')), true);
  EXPECT_EQ(fs::path(hidden).filename().string(), "." + std::string(243, 'h') + ".tmp-XXXXXX");
}

TEST(Temporaries, AreRecordedUntilRenamedOrRemoved) {
  TempDir temp("table");
  const int before = files::temporaries_recorded();
  std::string a = temp.path("a.XXXXXX"), b = temp.path("b.XXXXXX");
  const int fa = files::create_temporary(a), fb = files::create_temporary(b);
  ASSERT_GT(fa, STDERR_FILENO);
  ASSERT_GT(fb, STDERR_FILENO);
  ::close(fa);
  ::close(fb);
  EXPECT_EQ(files::temporaries_recorded(), before + 2);
  ASSERT_TRUE(files::rename_temporary(a, temp.path("done")));
  files::remove_temporary(b);
  EXPECT_EQ(files::temporaries_recorded(), before);
  EXPECT_TRUE(fs::exists(temp.path("done")));
  EXPECT_EQ(temp.entries(), 1u);
  // Removing what is not recorded touches nothing.
  files::remove_temporary(temp.path("done"));
  EXPECT_TRUE(fs::exists(temp.path("done")));
}

TEST(OutputSet, TellsFilesApartByWhatTheyAreNotHowTheyAreSpelled) {
  TempDir temp("set");
  std::ofstream(temp.path("in.mqp")) << "input";
  std::ofstream(temp.path("f")) << "f";
  fs::create_directory(temp.path("sub"));
  const std::string dir = temp.dir().string();
  struct Case {
    std::string first, second;
    files::OutputCheck expected;
  };
  const Case cases[] = {
      {dir + "/f", dir + "/sub/../f", files::OutputCheck::conflict},
      {dir + "/new", dir + "/./new", files::OutputCheck::conflict},
      {dir + "/new", dir + "/sub/new", files::OutputCheck::ok},
      {dir + "/a", dir + "/in.mqp", files::OutputCheck::conflict},
      {dir + "/a", dir + "/sub", files::OutputCheck::unusable},
      {dir + "/a", dir + "/missing/a", files::OutputCheck::unusable},
      {"/dev/null", "/dev/null", files::OutputCheck::ok},
  };
  for (const Case& c : cases) {
    files::OutputSet set;
    set.add_input(temp.path("in.mqp"));
    std::string error;
    ASSERT_EQ(set.add(c.first, error), files::OutputCheck::ok) << c.first << ": " << error;
    EXPECT_EQ(set.add(c.second, error), c.expected) << c.first << " then " << c.second;
    if (c.expected != files::OutputCheck::ok) {
      EXPECT_NE(error.find(c.second), std::string::npos) << error;
    }
  }
  EXPECT_EQ(temp.entries(), 3u) << "checking writes nothing";
}

TEST(OutputSet, CommitsOnlyWhenEveryOutputIsWritten) {
  TempDir temp("commit");
  std::ofstream(temp.path("old")) << "old";
  std::string error;
  {
    files::OutputSet set;
    ASSERT_EQ(set.add(temp.path("old"), error), files::OutputCheck::ok);
    ASSERT_EQ(set.add("/dev/full", error), files::OutputCheck::ok);
    ASSERT_TRUE(set.open(error)) << error;
    std::fputs("new", set.stream(0));
    std::fputs("new", set.stream(1));
    EXPECT_FALSE(set.commit(error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  }
  std::ifstream in(temp.path("old"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(temp.entries(), 1u);
}

}  // namespace
