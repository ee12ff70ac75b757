// marquee-tool build --exe end to end: a player built from a show folder,
// copied alone into an empty folder, runs under a virtual X display in a
// window named after the show, ends on a key and leaves its own closing
// line on the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using namespace marquee::testing;

TEST(StandalonePlayer, BuiltFromAShowFolderRunsAloneAndEndsWithItsClosingLine) {
  for (const char* p : {"Xvfb", "xdotool"})
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed (xvfb, xdotool)";
  marquee::testing::TempDir temp("standalone");
  const fs::path show = temp.dir() / "myshow", alone = temp.dir() / "alone";
  fs::create_directories(show);
  fs::create_directories(alone);
  std::ofstream(show / "show.toml")
      << "[show]\nstartup_effect = \"startup_plain\"\nopening_transition = \"wipe_down\"\n"
         "closing_line = \"Sent from a show folder\"\n"
         "title = \"Night Drive\"\nauthor = \"Ana\"\n";
  const marquee::testing::ToolRun b = marquee::testing::tool("build " + show.string() + " --exe " +
                                                             (temp.dir() / "intro").string());
  ASSERT_EQ(b.status, 0) << b.output;
  fs::copy_file(temp.dir() / "intro", alone / "intro");
  fs::permissions(alone / "intro", fs::perms::owner_all);

  // Xvfb picks a free display and writes its number once it is ready.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Process xvfb({find_program("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                "1024x768x24", "-nolisten", "tcp"},
               {}, temp.dir() / "xvfb.out", temp.dir() / "xvfb.err", temp.dir());
  ::close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  for (auto end = Clock::now() + 20s; Clock::now() < end && number.find('\n') == std::string::npos;)
    if (::poll(&pfd, 1, 100) > 0) {
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
  ::close(fds[0]);
  ASSERT_NE(number.find('\n'), std::string::npos) << read_text(temp.dir() / "xvfb.err");
  const std::vector<std::string> env = {"DISPLAY=:" + number.substr(0, number.find('\n')),
                                        "ASAN_OPTIONS=detect_leaks=0"};

  // Only the player is in its folder: it needs nothing of the build tree.
  Process player({(alone / "intro").string()}, env, alone / "player.out", alone / "player.err",
                 alone);
  bool shown = false;
  for (auto end = Clock::now() + 20s; Clock::now() < end && !shown;) {
    // The window bears the show's name.
    Process search(
        {find_program("xdotool"), "search", "--onlyvisible", "--name", "^Night Drive by Ana$"}, env,
        temp.dir() / "search.out", temp.dir() / "search.err", temp.dir());
    shown = search.wait_for(10s) == 0 && !read_text(temp.dir() / "search.out").empty();
    if (!shown) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(shown) << read_text(alone / "player.err");
  std::this_thread::sleep_for(500ms);
  Process key({find_program("xdotool"), "key", "space"}, env, temp.dir() / "key.out",
              temp.dir() / "key.err", temp.dir());
  EXPECT_EQ(key.wait_for(10s), 0);
  const int status = player.wait_for(10s);
  ASSERT_NE(status, -1) << "still running 10 s after the key";
  EXPECT_EQ(status, 0) << read_text(alone / "player.err");
  const std::string out = read_text(alone / "player.out");
  EXPECT_NE(out.find("Sent from a show folder"), std::string::npos) << out;
}

}  // namespace
