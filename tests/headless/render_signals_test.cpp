// A render stopped by a signal: the exit code says which, and none of its
// temporary files is left behind.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using marquee::testing::TempDir;

// Starts marquee-tool with args, the handled signals at their defaults
// whatever the test runner set.
pid_t start_tool(std::vector<std::string> args) {
  args.insert(args.begin(), MARQUEE_TOOL_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The size of the largest file in dir: the dump's temporary while it runs.
uintmax_t largest_file(const fs::path& dir) {
  uintmax_t largest = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    largest =
        std::max(largest, e.file_size(ec) == static_cast<uintmax_t>(-1) ? 0 : e.file_size(ec));
  return largest;
}

TEST(RenderSignals, RemoveEveryTemporaryAndExitWith128PlusTheSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    TempDir temp("signals");
    // Eight hours of frames: the run is far from done when the signal comes.
    const pid_t pid = start_tool({"render", "--frames", "2016000", "--dump", temp.path("d"),
                                  "--speaker-log", temp.path("s"), "--wav", temp.path("w")});
    ASSERT_GT(pid, 0);
    // Wait until the run is under way: its dump has grown past a megabyte.
    int status = 0;
    for (int i = 0; i < 3000 && largest_file(temp.dir()) < (1u << 20); ++i) {
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended before the signal";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(temp.entries(), 3u) << "the three temporaries exist during the run";
    ASSERT_EQ(::kill(pid, signal_number), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << strsignal(signal_number) << ": ended by a signal";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 128 + signal_number)
        << strsignal(signal_number);
    EXPECT_EQ(temp.entries(), 0u) << strsignal(signal_number) << ": temporaries left behind";
  }
}

}  // namespace
