// The player as a user runs it: under a virtual X display, the built-in
// show comes up, a key ends it and the closing line reaches the terminal;
// full screen asked for where no window manager grants it leaves the
// picture fitted to the window; closing the window, SIGTERM and a missing
// display end it cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"

#ifdef MARQUEE_TEST_HAVE_X11
#include <X11/Xlib.h>
#endif

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/rgb_image.h"
#include "player/appended.h"
#include "player/scaler.h"
#include "player/terminal_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marquee::testing::MessageOn;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using Clock = std::chrono::steady_clock;

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child process with its output in files.
class Process {
 public:
  Process(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& out,
          const fs::path& err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      for (const std::string& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Process() { kill(SIGKILL); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status (128 + n after signal n), or -1 if still running then.
  int wait_for(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= end) return -1;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }
  void kill(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    if (sig == SIGKILL) wait_for(5s);
  }
  bool running() { return wait_for(0ms) == -1; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a command to its end; its standard output, or "" after the timeout.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const fs::path& dir, std::chrono::milliseconds timeout = 20s,
                int* status = nullptr) {
  Process p(argv, env, dir / "cmd.out", dir / "cmd.err");
  const int s = p.wait_for(timeout);
  if (status != nullptr) *status = s;
  return s < 0 ? std::string() : read_file(dir / "cmd.out");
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
    // Xvfb picks a free display number and writes it to the pipe once it
    // is ready.
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::vector<std::string> argv{
        find_program("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
        "-nolisten",          "tcp"};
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
      ADD_FAILURE() << "Xvfb did not start: " << read_file(dir_ / "xvfb.err");
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  std::vector<std::string> env() const {
    // Sanitizer builds: the display and sound libraries keep allocations
    // to the end of the process, which is not a leak of the player's.
    return {"DISPLAY=" + display_, "ASAN_OPTIONS=detect_leaks=0"};
  }

  void start_player(const std::string& program) {
    player_proc_ = std::make_unique<Process>(std::vector<std::string>{program}, env(),
                                             dir_ / "player.out", dir_ / "player.err");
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
    return read_file(file);
  }

  // How many of a grid of the picture's pixels show the colour the
  // presentation's palette gives them, out of how many sampled.
  std::pair<int, int> picture_matches(const std::string& screen, int wx, int wy, int ww, int wh) {
    auto data = std::make_unique<marquee::PresentationData>();
    std::string error;
    EXPECT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *data, error))
        << error;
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
        matched += seen[0] == marquee::dac_to_8bit(entry[0]) &&
                   seen[1] == marquee::dac_to_8bit(entry[1]) &&
                   seen[2] == marquee::dac_to_8bit(entry[2]);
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

  std::string expected_closing_line() {
    auto data = std::make_unique<marquee::PresentationData>();
    std::string error;
    EXPECT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *data, error));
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

TEST_F(Player, ShowsThePictureAndEndsOnAKeyWithTheClosingLine) {
  if (!start_display()) GTEST_SKIP() << reason_;
  start_player(player_);
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_file(dir_ / "player.err");
  EXPECT_EQ(w, 960) << "default window on a 1280x1024 screen";
  EXPECT_EQ(h, 720);

  // The text fade and the fade-in take 128 frames, under 2 s.
  std::pair<int, int> match{0, 0};
  const auto end = Clock::now() + 30s;
  while (Clock::now() < end) {
    match = picture_matches(screenshot("picture.rgb"), x, y, w, h);
    if (match.second > 0 && match.first * 10 >= match.second * 7) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_GT(match.second, 1000);
  ASSERT_GE(match.first * 10, match.second * 7)
      << match.first << " of " << match.second
      << " sampled pixels show the picture's colours; screenshot " << (dir_ / "picture.rgb")
      << " (1280x1024 RGB)";

  run({find_program("xdotool"), "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2)},
      env(), dir_);
  run({find_program("xdotool"), "key", "space"}, env(), dir_);
  const auto pressed = Clock::now();
  // The closing fade-out takes 64 frames (0.91 s); a margin for a busy machine.
  const int status = player_proc_->wait_for(6s);
  const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
  ASSERT_NE(status, -1) << "still running 6 s after the key";
  EXPECT_EQ(status, 0) << read_file(dir_ / "player.err");
  EXPECT_GT(seconds, 0.8) << "ended before the closing fade-out could run";
  EXPECT_EQ(read_file(dir_ / "player.out"), expected_closing_line());
}

// With no window manager nothing grants full screen: the window keeps its
// size, and the picture must stay fitted to it, centred between black bars,
// through F11 and back, whether the X server scales it (RENDER) or the
// window does (a server without RENDER).
TEST_F(Player, FullScreenWithoutAWindowManagerKeepsThePictureFittedToTheWindow) {
  struct Case {
    const char* path;
    std::vector<std::string> xvfb_args;
  };
  const Case cases[] = {{"server-scaled", {}}, {"software", {"-extension", "RENDER"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!start_display(c.xvfb_args)) GTEST_SKIP() << reason_;
    start_player(player_);
    int id = 0, x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_file(dir_ / "player.err");
    // Wider than 4:3, so that bars stand left and right of the picture.
    run({find_program("xdotool"), "windowsize", std::to_string(id), "1000", "600"}, env(), dir_);
    ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h));
    ASSERT_EQ(w, 1000);
    ASSERT_EQ(h, 600);
    EXPECT_EQ(wait_for_fitted_picture("windowed.rgb", x, y, w, h), "");
    for (const char* shot : {"full-screen-asked.rgb", "back.rgb"}) {
      run({find_program("xdotool"), "key", "--window", std::to_string(id), "F11"}, env(), dir_);
      std::this_thread::sleep_for(300ms);
      int id2 = 0, x2 = 0, y2 = 0, w2 = 0, h2 = 0;
      ASSERT_TRUE(window_geometry("Marquee", id2, x2, y2, w2, h2));
      EXPECT_EQ(w2, 1000) << "no window manager, so the window keeps its size";
      EXPECT_EQ(wait_for_fitted_picture(shot, x2, y2, w2, h2), "") << shot;
    }
    EXPECT_TRUE(player_proc_->running()) << "F11 never reaches the show";
    player_proc_.reset();
    xvfb_.reset();
  }
}

TEST_F(Player, ClosingTheWindowEndsAtOnceWithoutAClosingLine) {
#ifndef MARQUEE_TEST_HAVE_X11
  GTEST_SKIP() << "built without the X11 client library";
#else
  if (!start_display()) GTEST_SKIP() << reason_;
  start_player(player_);
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_file(dir_ / "player.err");
  std::this_thread::sleep_for(500ms);
  // What a window manager sends when the user closes the window.
  Display* d = XOpenDisplay(display_.c_str());
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(id);
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, static_cast<Window>(id), False, NoEventMask, &ev);
  XFlush(d);
  const int status = player_proc_->wait_for(3s);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_file(dir_ / "player.err");
  EXPECT_EQ(read_file(dir_ / "player.out"), "");
#endif
}

TEST_F(Player, SigtermEndsAtOnceWith143AndNoClosingLine) {
  if (!start_display()) GTEST_SKIP() << reason_;
  start_player(player_);
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_file(dir_ / "player.err");
  for (int sig : {SIGTERM}) {
    player_proc_->kill(sig);
    EXPECT_EQ(player_proc_->wait_for(3s), 128 + sig) << read_file(dir_ / "player.err");
  }
  EXPECT_EQ(read_file(dir_ / "player.out"), "");
}

TEST_F(Player, WithoutADisplaySaysSoInOneLineNamingRender) {
  if (player_.empty()) GTEST_SKIP() << "the marquee program is not part of this build";
  Process p({player_},
            {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"},
            dir_ / "out", dir_ / "err");
  EXPECT_EQ(p.wait_for(20s), 1);
  const std::string err = read_file(dir_ / "err");
  EXPECT_NE(err.find("marquee-tool render"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(read_file(dir_ / "out"), "");
}

TEST_F(Player, ADamagedAppendedPresentationIsRefusedInOneLine) {
  if (player_.empty()) GTEST_SKIP() << "the marquee program is not part of this build";
  // A standalone player whose appended presentation has a flipped bit.
  const fs::path copy = dir_ / "damaged-player";
  fs::copy_file(player_, copy);
  const uint64_t offset = fs::file_size(copy);
  std::string mqp(reinterpret_cast<const char*>(marquee::builtin_presentation_file().data()),
                  marquee::builtin_presentation_file().size());
  mqp[1000] ^= 0x10;
  {
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    out << mqp;
    out.write(marquee::player::k_trailer_magic, 8);
    for (int i = 0; i < 8; ++i) out.put(static_cast<char>(offset >> (8 * i)));
  }
  fs::permissions(copy, fs::perms::owner_all);
  Process p({copy.string()}, {"ASAN_OPTIONS=detect_leaks=0"}, dir_ / "out", dir_ / "err");
  EXPECT_EQ(p.wait_for(20s), 1);
  const std::string err = read_file(dir_ / "err");
  EXPECT_NE(err.find("CRC-32"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(PlayCommand, HelpAndBadFiles) {
  const TempDir temp("play");
  const fs::path& dir = temp.dir();
  const std::string tool = MARQUEE_TOOL_PATH;
  int status = 0;
  const std::string help = run({tool, "play", "--help"}, {}, dir, 20s, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("usage: marquee-tool play FILE.mqp"), std::string::npos) << help;
  { std::ofstream(dir / "bad.mqp") << "not a presentation"; }
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"play", "needs a presentation file"},
      {"play " + (dir / "missing.mqp").string(), "cannot open"},
      {"play " + (dir / "bad.mqp").string(), "bad.mqp"},
      {"play a.mqp b.mqp", "one presentation file"},
      {"play --loud", "unknown option"},
  };
  for (const Case& c : cases) EXPECT_TRUE(refuses(c.args, c.message, MessageOn::standard_error));
}

}  // namespace
