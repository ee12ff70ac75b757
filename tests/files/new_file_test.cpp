// A new file never takes the place of anything: whatever holds its name (a
// file, a link, even one that leads nowhere, a folder), it takes the next
// free name and leaves the other as it was; a file not placed leaves
// nothing behind.
#include "files/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/temporaries.h"
#include "support/process.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"

namespace {

using marquee::files::NewFile;
using marquee::testing::read_text;
using marquee::testing::TempDir;
namespace fs = std::filesystem;

// Writes text as a new file stem.png in dir; the path it was given.
std::string place(const std::string& dir, const std::string& text, const std::string& stem) {
  NewFile file(dir);
  std::string error, placed;
  EXPECT_TRUE(file.open(error)) << error;
  if (file.stream() == nullptr) return {};
  std::fputs(text.c_str(), file.stream());
  EXPECT_TRUE(file.place(stem, ".png", placed, error)) << error;
  return placed;
}

TEST(NewFile, TakesTheNextFreeNameWhateverHoldsTheOne) {
  struct Case {
    const char* what;
    void (*make)(const TempDir& temp);  // puts something at shot.png
  };
  const Case cases[] = {
      {"a file", [](const TempDir& t) { std::ofstream(t.path("shot.png")) << "theirs"; }},
      {"a link to a file elsewhere",
       [](const TempDir& t) {
         fs::create_directory(t.path("elsewhere"));
         std::ofstream(t.path("elsewhere/kept")) << "theirs";
         fs::create_symlink(t.path("elsewhere/kept"), t.path("shot.png"));
       }},
      {"a link that leads nowhere",
       [](const TempDir& t) { fs::create_symlink(t.path("nothing-here"), t.path("shot.png")); }},
      {"a folder", [](const TempDir& t) { fs::create_directory(t.path("shot.png")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir temp("new-file");
    c.make(temp);
    const auto before = fs::symlink_status(temp.path("shot.png")).type();
    const int recorded = marquee::files::temporaries_recorded();
    EXPECT_EQ(place(temp.dir().string(), "ours", "shot"), temp.path("shot-2.png"));
    EXPECT_EQ(read_text(temp.path("shot-2.png")), "ours");
    EXPECT_EQ(fs::symlink_status(temp.path("shot.png")).type(), before) << "left as it was";
    EXPECT_FALSE(fs::exists(temp.path("nothing-here"))) << "nothing written through a link";
    if (fs::exists(temp.path("elsewhere/kept"))) {
      EXPECT_EQ(read_text(temp.path("elsewhere/kept")), "theirs");
    }
    if (fs::is_regular_file(fs::symlink_status(temp.path("shot.png")))) {
      EXPECT_EQ(read_text(temp.path("shot.png")), "theirs");
    }
    EXPECT_EQ(marquee::files::temporaries_recorded(), recorded);
  }
}

TEST(NewFile, CountsOnPastEveryNameTakenAndGetsTheUsualMode) {
  const TempDir temp("new-file");
  const std::string dir = temp.dir().string();
  EXPECT_EQ(place(dir, "1", "marquee-000042"), temp.path("marquee-000042.png"));
  EXPECT_EQ(place(dir, "2", "marquee-000042"), temp.path("marquee-000042-2.png"));
  EXPECT_EQ(place(dir, "3", "marquee-000042"), temp.path("marquee-000042-3.png"));
  EXPECT_EQ(read_text(temp.path("marquee-000042.png")), "1");
  EXPECT_EQ(read_text(temp.path("marquee-000042-3.png")), "3");
  EXPECT_EQ(temp.entries(), 3u) << "no temporary is left";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(temp.path("marquee-000042.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(NewFile, AFolderThatIsNotThereOrAFileNotPlacedLeavesNothing) {
  const TempDir temp("new-file");
  {
    NewFile file(temp.path("missing"));
    std::string error;
    EXPECT_FALSE(file.open(error));
    EXPECT_NE(error.find(temp.path("missing")), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  }
  std::ofstream(temp.path("plain")) << "x";
  {
    NewFile file(temp.path("plain"));
    std::string error;
    EXPECT_FALSE(file.open(error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
  }
  {
    NewFile file(temp.dir().string());
    std::string error;
    ASSERT_TRUE(file.open(error)) << error;
    std::fputs("abandoned", file.stream());
    EXPECT_EQ(temp.entries(), 2u) << "the temporary is there while it is written";
  }
  EXPECT_EQ(temp.entries(), 1u) << "only the plain file";
}

}  // namespace
