// Every command that writes, ended by a signal while its outputs are
// temporaries: the exit code says which signal, no temporary is left and
// every file that was there is as it was. The moment is made certain: an
// output that is a FIFO with no reader holds the command in open() once the
// outputs before it exist, and a preloaded library stops the command (SIGSTOP)
// as it gives a whole temporary its permissions, just before the rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/builtin_presentation.h"
#include "support/file_tree.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using marquee::testing::file_tree;
using marquee::testing::FileTree;
using marquee::testing::read_text;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::tree_difference;

// The names in dir that are a run's temporaries.
std::string temporaries_in(const fs::path& dir) {
  std::string names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".tmp-") != std::string::npos)
      names += e.path().filename().string() + " ";
  return names;
}

class ToolSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto b = marquee::builtin_presentation_file();
    std::ofstream(path("b.mqp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_EQ(tool("new " + path("show")).status, 0);
  }
  std::string path(const std::string& name) const { return temp_.path(name); }

  // Starts marquee-tool with args, the ending signals at their defaults
  // whatever the test runner set, its messages into a file of its own.
  // With stop, it stops itself before each chmod.
  pid_t start(std::vector<std::string> args, bool stop) {
    args.insert(args.begin(), MARQUEE_TOOL_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    if (stop) {
      env.push_back(std::string("LD_PRELOAD=") + MARQUEE_STOP_LIBRARY);
      env.push_back("MARQUEE_STOP_AT_CHMOD=1");
      // A preloaded library comes before the sanitizer's runtime.
      env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                    ":verify_asan_link_order=0");
    } else if (asan != nullptr) {
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, messages_.path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return pid;
  }

  std::string messages() const { return read_text(messages_.path("stderr")); }

  // Runs args until it stops itself with its temporaries whole, sends
  // signal_number and lets it go on: it must end with 128 + the signal and
  // leave the folder as it was.
  void interrupt_when_stopped(const std::vector<std::string>& args, int signal_number) {
    SCOPED_TRACE(args[0] + " " + strsignal(signal_number));
    const FileTree before = file_tree(temp_.dir());
    const pid_t pid = start(args, true);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "it ended before it stopped: " << messages();
    EXPECT_NE(temporaries_in(temp_.dir()), "") << "its temporaries exist when it stops";
    ::kill(pid, signal_number);
    ::kill(pid, SIGCONT);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number)
        << "status " << status << ": " << messages();
    EXPECT_EQ(temporaries_in(temp_.dir()), "");
    EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "");
  }

  TempDir temp_{"signals"};
  TempDir messages_{"signals-messages"};
};

TEST_F(ToolSignals, BuildRemovesEveryTemporaryWhileAFifoOutputWaitsForItsReader) {
  if (!fs::exists(fs::path(MARQUEE_TOOL_PATH).parent_path() / "marquee"))
    GTEST_SKIP() << "this build has no marquee program (no SDL2)";
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::ofstream(path("out.mqp")) << "precious";
  const FileTree before = file_tree(temp_.dir());
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    // The presentation's temporary is made first; the player's FIFO then
    // holds the build in open() until the signal comes.
    const pid_t pid =
        start({"build", path("show"), "-o", path("out.mqp"), "--exe", path("fifo")}, false);
    ASSERT_GT(pid, 0);
    int status = 0;
    for (int i = 0; i < 2000 && temporaries_in(temp_.dir()).empty(); ++i) {
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it ended early: " << messages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(temporaries_in(temp_.dir()), "");
    ::kill(pid, signal_number);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number)
        << "status " << status << ": " << messages();
    EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "");
  }
}

TEST_F(ToolSignals, FontsExportRemovesItsTemporariesWhileAFifoOutputWaits) {
  fs::create_directory(path("fonts"));
  ASSERT_EQ(::mkfifo(path("fonts/rom8x14.bin").c_str(), 0600), 0);
  const FileTree before = file_tree(temp_.dir());
  const pid_t pid = start({"fonts", "export", path("fonts")}, false);
  ASSERT_GT(pid, 0);
  int status = 0;
  for (int i = 0; i < 2000 && temporaries_in(temp_.dir()).empty(); ++i) {
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it ended early: " << messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(temporaries_in(temp_.dir()), "");
  ::kill(pid, SIGINT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << messages();
  EXPECT_EQ(tree_difference(before, file_tree(temp_.dir())), "");
}

TEST_F(ToolSignals, EveryOtherCommandThatWritesRemovesItsTemporaries) {
  std::ofstream(path("keep.mqp")) << "precious";
  std::ofstream(path("show/notes.txt")) << "mine";
  fs::create_directory(path("empty"));
  interrupt_when_stopped({"builtin", path("keep.mqp")}, SIGTERM);
  interrupt_when_stopped({"fonts", "specimen", path("sheet.png")}, SIGHUP);
  interrupt_when_stopped({"build", path("b.mqp"), "-o", path("keep.mqp")}, SIGINT);
  interrupt_when_stopped({"new", path("fresh")}, SIGINT);
  interrupt_when_stopped({"new", path("empty")}, SIGTERM);
  interrupt_when_stopped({"new", path("show"), "--force"}, SIGTERM);
  interrupt_when_stopped({"unpack", path("b.mqp"), path("unpacked")}, SIGPIPE);
}

TEST_F(ToolSignals, AFileSavedIntoTheEmptyFolderWhileNewRunsIsKept) {
  fs::create_directory(path("empty"));
  const pid_t pid = start({"new", path("empty")}, true);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << messages();
  std::ofstream(path("empty/saved.txt")) << "saved while new ran";
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << messages();
  EXPECT_NE(messages().find("something was put in it during the run"), std::string::npos)
      << messages();
  const FileTree after = file_tree(path("empty"));
  EXPECT_EQ(after.size(), 1u) << "only the saved file: " << after.size();
  EXPECT_EQ(after.at("saved.txt"), "file of 19 bytes: saved while new ran");
  EXPECT_EQ(temporaries_in(temp_.dir()), "");
}

}  // namespace
