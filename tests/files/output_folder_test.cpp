// A folder output of named files: what it makes, what it refuses, what it
// replaces, and that nothing of it is left when it is not published.
#include "files/output_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>

#include "files/atomic_file.h"
#include "files/temporaries.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace marquee;
using marquee::testing::read_text;
using marquee::testing::TempDir;
namespace fs = std::filesystem;

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Every path under dir, relative to it, folders with a trailing slash.
std::string tree(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.insert(e.path().lexically_relative(dir).string() +
                 (e.is_directory() && !e.is_symlink() ? "/" : ""));
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Writes the two files of a small show into folder and publishes it.
bool write_two(files::OutputFolder& folder, std::string& error) {
  return folder.open(error) && folder.write_file("show.toml", bytes_of("new"), error) &&
         folder.write_file("fonts/bank0.txt", bytes_of("glyphs"), error) && folder.publish(error);
}

TEST(OutputFolder, NamedFilesComeWithTheirFoldersAndTheUserUmask) {
  TempDir temp("named");
  const Umask mask(027);
  files::OutputFolder folder;
  std::string error;
  ASSERT_TRUE(folder.resolve(temp.path("show"), error)) << error;
  ASSERT_TRUE(write_two(folder, error)) << error;
  EXPECT_EQ(tree(temp.dir()), "show/ show/fonts/ show/fonts/bank0.txt show/show.toml ");
  EXPECT_EQ(read_text(temp.path("show/fonts/bank0.txt")), "glyphs");
  EXPECT_EQ(mode_of(temp.path("show")), 0750u);
  EXPECT_EQ(mode_of(temp.path("show/fonts")), 0750u);
  EXPECT_EQ(mode_of(temp.path("show/show.toml")), 0640u);
}

TEST(OutputFolder, LeavesNothingWhenNotPublished) {
  TempDir temp("dropped");
  const int before = files::temporaries_recorded();
  {
    files::OutputFolder folder;
    std::string error;
    ASSERT_TRUE(folder.resolve(temp.path(std::string(250, 'd')), error)) << error;
    ASSERT_TRUE(folder.open(error)) << error;
    const std::string made = fs::path(folder.temporary_path()).filename().string();
    EXPECT_EQ(made.substr(0, 1), ".") << "the temporary is hidden: " << made;
    EXPECT_LE(made.size(), 255u);
    for (const char* name : {"show.toml", "fonts/bank0.txt", "fonts/deeper/bank1.txt", "z.txt"})
      ASSERT_TRUE(folder.write_file(name, bytes_of("x"), error)) << error;
    EXPECT_EQ(files::temporaries_recorded(), before + 1);
  }
  EXPECT_EQ(files::temporaries_recorded(), before);
  EXPECT_EQ(temp.entries(), 0u) << tree(temp.dir());
}

TEST(OutputFolder, WritesOnlyNamesInsideItself) {
  TempDir temp("names");
  files::OutputFolder folder;
  std::string error;
  ASSERT_TRUE(folder.resolve(temp.path("show"), error)) << error;
  ASSERT_TRUE(folder.open(error)) << error;
  for (const char* name : {"", "/etc/x", "../x", "a/../../x", "a//b", ".", "a/", "a/./b"}) {
    EXPECT_FALSE(folder.write_file(name, bytes_of("x"), error)) << name;
    EXPECT_NE(error.find("not a name of a file inside the folder"), std::string::npos) << error;
  }
  EXPECT_EQ(temp.entries(), 1u) << "only the temporary: " << tree(temp.dir());
}

TEST(OutputFolder, AFileSavedIntoTheEmptyFolderDuringTheRunIsKept) {
  TempDir temp("arrived");
  fs::create_directory(temp.path("show"));
  files::OutputFolder folder;
  std::string error;
  ASSERT_TRUE(folder.resolve(temp.path("show"), error)) << error;
  ASSERT_TRUE(folder.open(error)) << error;
  ASSERT_TRUE(folder.write_file("show.toml", bytes_of("new"), error)) << error;
  std::ofstream(temp.path("show/saved.txt")) << "saved while it ran";
  EXPECT_FALSE(folder.publish(error));
  EXPECT_NE(error.find("something was put in it during the run"), std::string::npos) << error;
  EXPECT_EQ(tree(temp.dir()), "show/ show/saved.txt ");
  EXPECT_EQ(read_text(temp.path("show/saved.txt")), "saved while it ran");
}

TEST(OutputFolder, ReplacesAFolderThatHoldsFilesOnlyWhenAskedAndKeepsTheLinkToIt) {
  TempDir temp("replace");
  fs::create_directories(temp.path("real/old"));
  std::ofstream(temp.path("real/old/file")) << "old";
  ::chmod(temp.path("real").c_str(), 0710);
  fs::create_directory_symlink("real", temp.path("link"));
  std::string error;
  {
    files::OutputFolder kept;
    EXPECT_FALSE(kept.resolve(temp.path("link"), error));
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
  }
  files::OutputFolder folder;
  ASSERT_TRUE(folder.resolve(temp.path("link"), error, files::ExistingFolder::replaced)) << error;
  ASSERT_TRUE(write_two(folder, error)) << error;
  EXPECT_TRUE(fs::is_symlink(temp.path("link")));
  EXPECT_EQ(tree(temp.dir()), "link real/ real/fonts/ real/fonts/bank0.txt real/show.toml ")
      << "the old files are gone and no temporary is left";
  EXPECT_EQ(read_text(temp.path("link/show.toml")), "new");
  EXPECT_EQ(mode_of(temp.path("real")), 0710u) << "the folder keeps its permissions";
}

TEST(OutputFolder, NeverTheCurrentFolderNorOneThatHoldsIt) {
  TempDir temp("current");
  fs::create_directories(temp.path("top/here"));
  const fs::path was = fs::current_path();
  fs::current_path(temp.path("top/here"));
  std::string error;
  for (const std::string& dir : {std::string("."), std::string(".."), std::string("../here"),
                                 std::string("../../top"), temp.path("top")}) {
    for (files::ExistingFolder existing :
         {files::ExistingFolder::empty_only, files::ExistingFolder::replaced}) {
      files::OutputFolder folder;
      EXPECT_FALSE(folder.resolve(dir, error, existing)) << dir;
    }
    EXPECT_TRUE(error.find("own name") != std::string::npos ||
                error.find("is the folder you are in, or holds it") != std::string::npos)
        << dir << ": " << error;
  }
  fs::current_path(was);
  EXPECT_EQ(tree(temp.dir()), "top/ top/here/ ");
}

TEST(FolderEntries, AreRefusedOnceTheirRoomIsUsedUp) {
  TempDir temp("room");
  std::string folder = temp.path("f.tmp-XXXXXX");
  ASSERT_TRUE(files::create_temporary_folder(folder, "", ""));
  const std::string name(100, 'n');
  int recorded = 0;
  while (files::record_folder_entry(folder, name, false)) ++recorded;
  EXPECT_EQ(errno, ENOBUFS);
  EXPECT_EQ(recorded, static_cast<int>(files::k_folder_names_bytes / (name.size() + 2)));
  EXPECT_FALSE(files::record_folder_entry(temp.path("not-recorded"), "x", false));
  files::remove_temporary(folder);
  EXPECT_EQ(temp.entries(), 0u);
}

TEST(AtomicFile, AProgramIsExecutableAsTheUmaskAllows) {
  TempDir temp("program");
  const Umask mask(022);
  for (const auto& [mode, expected] :
       {std::pair{files::FileMode::data, 0644u}, std::pair{files::FileMode::program, 0755u}}) {
    files::OutputTarget target;
    std::string error;
    const std::string path = temp.path(mode == files::FileMode::program ? "program" : "data");
    ASSERT_TRUE(files::resolve_output(path, target, error)) << error;
    files::AtomicFile file(target, mode);
    ASSERT_TRUE(file.open(error)) << error;
    std::fputs("#!/bin/sh\n", file.stream());
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(mode_of(path), expected) << path;
  }
}

}  // namespace
