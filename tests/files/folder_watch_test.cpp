// The folder watch: each way an editor saves is a change, files it was not
// asked about are not, a burst is one change after the quiet time, and a
// folder that disappears or is not there yet is watched again when it comes.
#include "files/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

using marquee::files::FolderWatch;
using marquee::files::WatchedFolder;
using marquee::testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Wait = FolderWatch::Wait;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// What wait() gives when another thread interrupts it after `after`: a
// change that counts comes back as changed well before that. The
// interruption is drained either way, so the next wait starts clean.
Wait wait_with_deadline(FolderWatch& watch, std::chrono::milliseconds after = 400ms) {
  std::thread interrupter([&] {
    std::this_thread::sleep_for(after);
    watch.interrupt();
  });
  const Wait result = watch.wait();
  interrupter.join();
  if (result == Wait::changed) {
    EXPECT_EQ(watch.wait(), Wait::interrupted);
  }
  return result;
}

struct Save {
  const char* how;
  std::function<void(const fs::path& dir)> act;
};

TEST(FolderWatch, EveryWayOfSavingANamedFileIsAChange) {
  const Save saves[] = {
      {"written in place", [](const fs::path& d) { write(d / "show.toml", "a = 2\n"); }},
      {"renamed over it",
       [](const fs::path& d) {
         write(d / ".show.toml.tmp", "a = 3\n");
         fs::rename(d / ".show.toml.tmp", d / "show.toml");
       }},
      {"created", [](const fs::path& d) { write(d / "script.txt", "Hi [END]"); }},
      {"deleted", [](const fs::path& d) { fs::remove(d / "show.toml"); }},
      {"moved away", [](const fs::path& d) { fs::rename(d / "show.toml", d / "show.toml~"); }},
      // As touch does it: both times set, which is an attribute change.
      {"touched",
       [](const fs::path& d) { ::utimensat(AT_FDCWD, (d / "show.toml").c_str(), nullptr, 0); }},
      {"made read-only",
       [](const fs::path& d) { fs::permissions(d / "show.toml", fs::perms::owner_read); }},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(s.how);
    TempDir temp("watch");
    write(temp.dir() / "show.toml", "a = 1\n");
    FolderWatch watch;
    std::string error;
    ASSERT_TRUE(watch.open(error)) << error;
    watch.set_folders({{temp.dir().string(), {"show.toml", "script.txt"}}});
    const int64_t before_ns = now_ns();
    s.act(temp.dir());
    EXPECT_EQ(wait_with_deadline(watch), Wait::changed);
    EXPECT_GE(watch.last_change_ns(), before_ns);
  }
}

TEST(FolderWatch, FilesItWasNotAskedAboutAreNoChange) {
  TempDir temp("watch");
  write(temp.dir() / "show.mqp", "x");
  FolderWatch watch;
  std::string error;
  ASSERT_TRUE(watch.open(error)) << error;
  watch.set_folders({{temp.dir().string(), {"show.mqp"}}});
  // An editor's swap file, another presentation, a folder made beside it.
  write(temp.dir() / ".show.mqp.swp", "swap");
  write(temp.dir() / "other.mqp", "y");
  fs::create_directory(temp.dir() / "sub");
  EXPECT_EQ(wait_with_deadline(watch), Wait::interrupted);
  // The same folder asked for with no names: every entry counts.
  watch.set_folders({{temp.dir().string(), {"show.mqp"}}, {temp.dir().string(), {}}});
  write(temp.dir() / "other.mqp", "z");
  EXPECT_EQ(wait_with_deadline(watch), Wait::changed);
}

TEST(FolderWatch, ABurstIsOneChangeAfterTheQuietTime) {
  TempDir temp("watch");
  FolderWatch watch;
  std::string error;
  ASSERT_TRUE(watch.open(error)) << error;
  watch.set_folders({{temp.dir().string(), {}}});
  int64_t last_write_ns = 0;
  for (int i = 0; i < 8; ++i) {
    last_write_ns = now_ns();
    write(temp.dir() / "script.txt", std::string(size_t(i), 'x'));
    std::this_thread::sleep_for(10ms);
  }
  const Wait first = watch.wait();
  const int64_t returned_ns = now_ns();
  EXPECT_EQ(first, Wait::changed);
  EXPECT_GE(watch.last_change_ns(), last_write_ns);
  EXPECT_GE(returned_ns - watch.last_change_ns(), FolderWatch::k_default_quiet_ns);
  EXPECT_EQ(wait_with_deadline(watch), Wait::interrupted) << "the burst came back as two changes";
}

TEST(FolderWatch, AFolderThatGoesAndComesBackIsWatchedAgain) {
  TempDir temp("watch");
  const fs::path fonts = temp.dir() / "fonts";
  const fs::path later = temp.dir() / "later" / "deeper";
  fs::create_directory(fonts);
  FolderWatch watch;
  std::string error;
  ASSERT_TRUE(watch.open(error)) << error;
  watch.set_folders({{fonts.string() + "/", {}}, {later.string(), {}}});

  fs::remove_all(fonts);
  EXPECT_EQ(wait_with_deadline(watch), Wait::changed) << "the folder's removal";
  fs::create_directory(fonts);
  EXPECT_EQ(wait_with_deadline(watch), Wait::changed) << "the folder back";
  write(fonts / "bank0.txt", "glyph 0x41\n");
  EXPECT_EQ(wait_with_deadline(watch), Wait::changed) << "a file in the folder that came back";

  // Two levels that were never there: each one's arrival is seen.
  fs::create_directories(later);
  EXPECT_EQ(wait_with_deadline(watch), Wait::changed);
  write(later / "tune.txt", "CDE");
  EXPECT_EQ(wait_with_deadline(watch), Wait::changed) << "a file in the folder made later";
  EXPECT_EQ(watch.watch_count(), 2u) << "fonts and later/deeper, and nothing above them";
  EXPECT_TRUE(watch.unwatched().empty());
}

TEST(FolderWatch, InterruptEndsAWaitAndAnUnopenedWatchFails) {
  FolderWatch closed;
  EXPECT_EQ(closed.wait(), Wait::failed);
  closed.interrupt();  // harmless without a kernel watch
  TempDir temp("watch");
  FolderWatch watch;
  std::string error;
  ASSERT_TRUE(watch.open(error)) << error;
  watch.set_folders({{temp.path("missing/too"), {}}});
  watch.interrupt();
  EXPECT_EQ(watch.wait(), Wait::interrupted) << "an interrupt before the wait still counts";
}

TEST(FolderWatch, AFolderItCannotWatchIsNamedWithTheReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may watch any folder";
  TempDir temp("watch");
  const fs::path locked = temp.dir() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::none);
  FolderWatch watch;
  std::string error;
  ASSERT_TRUE(watch.open(error)) << error;
  watch.set_folders({{locked.string(), {}}, {temp.dir().string(), {}}});
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_EQ(watch.unwatched().size(), 1u);
  EXPECT_EQ(watch.unwatched()[0], locked.string() + ": Permission denied");
  EXPECT_EQ(watch.watch_count(), 1u);
}

}  // namespace
