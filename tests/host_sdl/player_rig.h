// The player under a virtual X display: Xvfb on a display of its own, the
// program as a child process with its output in files, the window found
// with xdotool and the screen read with ImageMagick's import.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/rgb_image.h"
#include "player/appended.h"
#include "player/scaler.h"
#include "player/terminal_text.h"
#include "support/process.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace marquee::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a command to its end; its standard output, or "" after the timeout.
inline std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const fs::path& dir, std::chrono::milliseconds timeout = 20s,
                       int* status = nullptr) {
  Process p(argv, env, dir / "cmd.out", dir / "cmd.err");
  const int s = p.wait_for(timeout);
  if (status != nullptr) *status = s;
  return s < 0 ? std::string() : read_text(dir / "cmd.out");
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = MARQUEE_PLAYER_PATH;
    // A player built outside this tree can be tested in its place.
    if (const char* p = std::getenv("MARQUEE_TEST_PLAYER"); p != nullptr && *p != 0) player_ = p;
  }
  void TearDown() override {
    player_proc_.reset();
    xvfb_.reset();
    // What a failed test wrote (screenshots, the player's output) stays.
    if (HasFailure()) temp_.keep();
  }

  // Starts Xvfb on a display number it picks itself, with extra_args
  // after the screen's; false to skip.
  bool start_display(const std::vector<std::string>& extra_args = {}) {
    if (player_.empty()) {
      reason_ = "the marquee program is not part of this build";
      return false;
    }
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (find_program(tool).empty()) {
        reason_ = std::string(tool) + " is not installed (packages xvfb, xdotool, imagemagick)";
        return false;
      }
    }
    // A display that does not answer a client (on a machine running many
    // tests, one whose number another Xvfb had just left) is started
    // again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!launch_xvfb(extra_args)) return false;
      if (display_answers()) return true;
      xvfb_.reset();
    }
    ADD_FAILURE() << "Xvfb on " << display_
                  << " never answered a client: " << read_text(dir_ / "xvfb.err");
    return false;
  }

  // Starts Xvfb and reads its display number; false after a failure.
  bool launch_xvfb(const std::vector<std::string>& extra_args) {
    // Xvfb picks a free display number and writes it to the pipe once it
    // is ready. It does not reset when the check below leaves it as its
    // last client (-noreset): a reset refuses the next client a moment.
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::vector<std::string> argv{find_program("Xvfb"),
                                  "-displayfd",
                                  std::to_string(fds[1]),
                                  "-screen",
                                  "0",
                                  "1280x1024x24",
                                  "-nolisten",
                                  "tcp",
                                  "-noreset"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    xvfb_ = std::make_unique<Process>(argv, std::vector<std::string>{}, dir_ / "xvfb.out",
                                      dir_ / "xvfb.err");
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      if (::poll(&pfd, 1, 100) > 0) {
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
      }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      ADD_FAILURE() << "Xvfb did not start: " << read_text(dir_ / "xvfb.err");
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  // Whether a client gets the screen's size from the display within 5 s.
  bool display_answers() {
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
      if (run({find_program("xdotool"), "getdisplaygeometry"}, env(), dir_, 5s).find("1280") !=
          std::string::npos)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::vector<std::string> env() const {
    // Sanitizer builds: the display and sound libraries keep allocations
    // to the end of the process, which is not a leak of the player's.
    return {"DISPLAY=" + display_, "ASAN_OPTIONS=detect_leaks=0"};
  }

  void start_player(const std::string& program) { start_player(std::vector<std::string>{program}); }
  // A program with its arguments, its output in player.out and player.err.
  void start_player(std::vector<std::string> argv, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> environment = env();
    environment.insert(environment.end(), extra_env.begin(), extra_env.end());
    player_proc_ = std::make_unique<Process>(std::move(argv), environment, dir_ / "player.out",
                                             dir_ / "player.err");
  }

  // The window's place on the screen, once it is there.
  bool window_geometry(const std::string& title, int& id, int& x, int& y, int& w, int& h) {
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && player_proc_->running()) {
      const std::string out = run({find_program("xdotool"), "search", "--name", "^" + title + "$",
                                   "getwindowgeometry", "--shell"},
                                  env(), dir_, 10s);
      std::istringstream lines(out);
      int found = 0;
      for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq);
        const int v = std::atoi(line.c_str() + eq + 1);
        if (k == "WINDOW") id = v, ++found;
        if (k == "X") x = v, ++found;
        if (k == "Y") y = v, ++found;
        if (k == "WIDTH") w = v, ++found;
        if (k == "HEIGHT") h = v, ++found;
      }
      if (found == 5 && w > 0) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The whole screen, 1280x1024 RGB.
  std::string screenshot(const char* name) {
    const fs::path file = dir_ / name;
    run({find_program("import"), "-window", "root", "-depth", "8", "rgb:" + file.string()}, env(),
        dir_, 20s);
    return read_text(file);
  }

  // How many of a grid of the picture's pixels show the colour the
  // presentation's palette gives them, out of how many sampled: the
  // built-in presentation's, or shown's.
  std::pair<int, int> picture_matches(const std::string& screen, int wx, int wy, int ww, int wh,
                                      const marquee::PresentationData* shown = nullptr) {
    auto builtin = std::make_unique<marquee::PresentationData>();
    std::string error;
    EXPECT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *builtin, error))
        << error;
    const marquee::PresentationData* data = shown != nullptr ? shown : builtin.get();
    const marquee::player::Rect r = marquee::player::fit_image(ww, wh, 320, 200);
    int matched = 0, sampled = 0;
    for (int sy = 2; sy < 200; sy += 5)
      for (int sx = 3; sx < 320; sx += 7) {
        const int x = wx + r.x + int((sx + 0.5) * r.w / 320);
        const int y = wy + r.y + int((sy + 0.5) * r.h / 200);
        if (screen.size() != 1280u * 1024 * 3 || x < 0 || x >= 1280 || y < 0 || y >= 1024) continue;
        const uint8_t* seen = reinterpret_cast<const uint8_t*>(&screen[3 * (size_t(y) * 1280 + x)]);
        const uint8_t* entry = &data->picture.palette[3 * data->picture.pixels[320 * sy + sx]];
        ++sampled;
        matched += seen[0] == marquee::hw::dac_to_8bit(entry[0]) &&
                   seen[1] == marquee::hw::dac_to_8bit(entry[1]) &&
                   seen[2] == marquee::hw::dac_to_8bit(entry[2]);
      }
    return {matched, sampled};
  }

  // Waits until the window at x, y of w x h shows the picture fitted to it
  // (seven in ten sampled pixels in the colours of the presentation's
  // palette: the band and the cycling colours differ) with every sampled
  // pixel of the bars beside it black; what was seen last when it never does.
  std::string wait_for_fitted_picture(const char* name, int x, int y, int w, int h) {
    std::string why;
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
      const std::string screen = screenshot(name);
      const auto [matched, sampled] = picture_matches(screen, x, y, w, h);
      const marquee::player::Rect r = marquee::player::fit_image(w, h, 320, 200);
      int lit = 0, bar_pixels = 0;
      for (int by = 0; by < h && screen.size() == 1280u * 1024 * 3; by += 7)
        for (int bx = 0; bx < w; bx += 3) {
          if (bx >= r.x && bx < r.x + r.w && by >= r.y && by < r.y + r.h) continue;
          const size_t at = 3 * (size_t(y + by) * 1280 + size_t(x + bx));
          ++bar_pixels;
          lit += screen[at] != 0 || screen[at + 1] != 0 || screen[at + 2] != 0;
        }
      if (sampled > 1000 && matched * 10 >= sampled * 7 && lit == 0) return {};
      why = std::to_string(matched) + " of " + std::to_string(sampled) +
            " sampled pixels show the picture fitted to " + std::to_string(w) + "x" +
            std::to_string(h) + ", " + std::to_string(lit) + " of " + std::to_string(bar_pixels) +
            " bar pixels are not black; screenshot " + (dir_ / name).string() + " (1280x1024 RGB)";
      std::this_thread::sleep_for(200ms);
    }
    return why;
  }

  // What the player leaves on the terminal at the end of the built-in
  // presentation, or of shown.
  std::string expected_closing_line(const marquee::PresentationData* shown = nullptr) {
    auto builtin = std::make_unique<marquee::PresentationData>();
    std::string error;
    EXPECT_TRUE(
        marquee::decode_presentation(marquee::builtin_presentation_file(), *builtin, error));
    const marquee::PresentationData* data = shown != nullptr ? shown : builtin.get();
    std::vector<uint8_t> cells;
    for (uint8_t c : data->closing_line) {
      cells.push_back(static_cast<uint8_t>(c ^ marquee::k_closing_line_key));
      cells.push_back(7);
    }
    return marquee::player::text_row_utf8(cells) + "\r\n";
  }

  TempDir temp_{"player"};
  const fs::path& dir_ = temp_.dir();
  std::string player_;
  std::string display_;
  std::string reason_;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> player_proc_;
};

}  // namespace marquee::testing
