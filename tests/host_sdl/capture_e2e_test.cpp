// F12 and Shift+F12 pressed on the player's window under a virtual X
// display: each PNG is what render --screenshot writes for the frame its
// line names, the GIF holds the frames from one Shift+F12 to the next as
// render --gif would, and neither key reaches the show, which a space
// then ends as always.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capture_check.h"
#include "player_rig.h"
#include "support/read_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marquee::testing::Clock;
using marquee::testing::find_program;
using marquee::testing::Player;
using marquee::testing::read_text;
using marquee::testing::run;

class Capture : public Player {
 protected:
  void press(const std::string& key) {
    run({find_program("xdotool"), "mousemove", std::to_string(x_ + w_ / 2),
         std::to_string(y_ + h_ / 2)},
        env(), dir_);
    run({find_program("xdotool"), "key", key}, env(), dir_);
  }

  // Waits for the n-th line of the player's that matches pattern; the
  // match and its groups, or none after 15 s.
  std::vector<std::string> wait_for_line(const std::string& pattern, size_t n = 1) {
    const std::regex re(pattern);
    const auto end = Clock::now() + 15s;
    while (Clock::now() < end) {
      err_ = read_text(dir_ / "player.err");
      size_t seen = 0;
      for (auto it = std::sregex_iterator(err_.begin(), err_.end(), re);
           it != std::sregex_iterator(); ++it)
        if (++seen == n) return {it->begin(), it->end()};
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  fs::path shots_ = dir_ / "shots";
  std::string err_;
  int id_ = 0, x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

TEST_F(Capture, F12WritesTheScreenshotAndShiftF12TheGifAndNeitherReachesTheShow) {
  if (!start_display()) GTEST_SKIP() << reason_;
  fs::create_directory(shots_);
  start_player({player_}, {"MARQUEE_CAPTURE_DIR=" + shots_.string()});
  ASSERT_TRUE(window_geometry("Marquee", id_, x_, y_, w_, h_)) << read_text(dir_ / "player.err");

  // At once: the text screen of the start most likely, then the picture.
  press("F12");
  const std::string shot_line = R"(marquee: frame (\d+) written to (\S+)\n)";
  const std::vector<std::string> first = wait_for_line(shot_line);
  ASSERT_FALSE(first.empty()) << err_;
  ASSERT_EQ(wait_for_fitted_picture("picture.rgb", x_, y_, w_, h_), "");
  press("F12");
  const std::vector<std::string> second = wait_for_line(shot_line, 2);
  ASSERT_FALSE(second.empty()) << err_;

  press("shift+F12");
  const std::vector<std::string> started = wait_for_line(R"(recording a GIF from frame (\d+);)");
  ASSERT_FALSE(started.empty()) << err_;
  std::this_thread::sleep_for(1s);
  press("shift+F12");
  const std::vector<std::string> gif =
      wait_for_line(R"(marquee: frames (\d+) to (\d+) written to (\S+)\n)");
  ASSERT_FALSE(gif.empty()) << err_;
  EXPECT_EQ(gif[1], started[1]);

  ASSERT_TRUE(player_proc_->running()) << "a capture key reached the show: " << err_;
  press("space");
  EXPECT_EQ(player_proc_->wait_for(10s), 0) << read_text(dir_ / "player.err");
  EXPECT_EQ(read_text(dir_ / "player.out"), expected_closing_line());

  const std::string k1 = first[1], k2 = second[1];
  EXPECT_EQ(first[2],
            (shots_ / ("marquee-" + std::string(6 - k1.size(), '0') + k1 + ".png")).string());
  int status = 0;
  run({MARQUEE_TOOL_PATH, "render", "--frames", k2, "--screenshot", k1,
       (dir_ / "first.png").string(), "--screenshot", k2, (dir_ / "second.png").string()},
      {}, dir_, 20s, &status);
  ASSERT_EQ(status, 0) << read_text(dir_ / "cmd.err");
  EXPECT_EQ(read_text(first[2]), read_text(dir_ / "first.png")) << "frame " << k1;
  EXPECT_EQ(read_text(second[2]), read_text(dir_ / "second.png")) << "frame " << k2;
  EXPECT_TRUE(marquee::testing::gif_of_builtin_frames(gif[3], uint32_t(std::stoul(gif[1])),
                                                      uint32_t(std::stoul(gif[2]))));
}

}  // namespace
