// The player as a user runs it: under a virtual X display, the built-in
// show comes up, a key ends it and the closing line reaches the terminal;
// full screen asked for where no window manager grants it leaves the
// picture fitted to the window; closing the window, SIGTERM and a missing
// display end it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player_rig.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

#ifdef MARQUEE_TEST_HAVE_X11
#include <X11/Xlib.h>
#endif

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "player/appended.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marquee::testing::Clock;
using marquee::testing::find_program;
using marquee::testing::MessageOn;
using marquee::testing::Player;
using marquee::testing::Process;
using marquee::testing::read_text;
using marquee::testing::refuses;
using marquee::testing::run;
using marquee::testing::TempDir;

TEST_F(Player, ShowsThePictureAndEndsOnAKeyWithTheClosingLine) {
  if (!start_display()) GTEST_SKIP() << reason_;
  start_player(player_);
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_text(dir_ / "player.err");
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
  EXPECT_EQ(status, 0) << read_text(dir_ / "player.err");
  EXPECT_GT(seconds, 0.8) << "ended before the closing fade-out could run";
  EXPECT_EQ(read_text(dir_ / "player.out"), expected_closing_line());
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
    ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_text(dir_ / "player.err");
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
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_text(dir_ / "player.err");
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
  const int status = player_proc_->wait_for(10s);
  XCloseDisplay(d);
  EXPECT_EQ(status, 0) << read_text(dir_ / "player.err");
  EXPECT_EQ(read_text(dir_ / "player.out"), "");
#endif
}

TEST_F(Player, SigtermEndsAtOnceWith143AndNoClosingLine) {
  if (!start_display()) GTEST_SKIP() << reason_;
  start_player(player_);
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_text(dir_ / "player.err");
  for (int sig : {SIGTERM}) {
    player_proc_->kill(sig);
    EXPECT_EQ(player_proc_->wait_for(10s), 128 + sig) << read_text(dir_ / "player.err");
  }
  EXPECT_EQ(read_text(dir_ / "player.out"), "");
}

// An X server that stops answering (a frozen remote link, here one
// stopped with SIGSTOP) holds the player in a call that waits for it: a
// signal must end it all the same, within a second, and take the
// temporary of the GIF it was making with it.
TEST_F(Player, ASignalEndsItWhileTheXServerIsStopped) {
  if (!start_display()) GTEST_SKIP() << reason_;
  const fs::path shots = dir_ / "shots";
  fs::create_directory(shots);
  start_player({player_}, {"MARQUEE_CAPTURE_DIR=" + shots.string()});
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_text(dir_ / "player.err");
  run({find_program("xdotool"), "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2)},
      env(), dir_);
  run({find_program("xdotool"), "key", "shift+F12"}, env(), dir_);
  for (const auto end = Clock::now() + 10s;
       Clock::now() < end && read_text(dir_ / "player.err").find("recording") == std::string::npos;)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(read_text(dir_ / "player.err").find("recording a GIF"), std::string::npos)
      << read_text(dir_ / "player.err");
  xvfb_->kill(SIGSTOP);
  // Long enough for the player to be waiting on the server.
  std::this_thread::sleep_for(500ms);
  player_proc_->kill(SIGTERM);
  const auto sent = Clock::now();
  const int status = player_proc_->wait_for(5s);
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  xvfb_->kill(SIGCONT);
  ASSERT_EQ(status, 128 + SIGTERM) << "still running 5 s after SIGTERM";
  EXPECT_LT(seconds, 3) << "about a second, give or take a busy machine";
  EXPECT_EQ(read_text(dir_ / "player.out"), "");
  EXPECT_TRUE(fs::is_empty(shots)) << "the GIF's temporary is left";
}

// The X server going away is said in one line of the player's own, not in
// Xlib's words, exit 1, and the GIF being made is written first.
TEST_F(Player, ALostDisplayIsSaidInOneLineAndTheGifBeingMadeIsKept) {
  if (!start_display()) GTEST_SKIP() << reason_;
  const fs::path shots = dir_ / "shots";
  fs::create_directory(shots);
  start_player({player_}, {"MARQUEE_CAPTURE_DIR=" + shots.string(), "SDL_AUDIODRIVER=dummy"});
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry("Marquee", id, x, y, w, h)) << read_text(dir_ / "player.err");
  run({find_program("xdotool"), "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2)},
      env(), dir_);
  run({find_program("xdotool"), "key", "shift+F12"}, env(), dir_);
  for (const auto end = Clock::now() + 10s;
       Clock::now() < end && read_text(dir_ / "player.err").find("recording") == std::string::npos;)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  xvfb_->kill(SIGKILL);
  EXPECT_EQ(player_proc_->wait_for(10s), 1) << read_text(dir_ / "player.err");
  const std::string err = read_text(dir_ / "player.err");
  const std::string lost = "marquee: the connection to the display " + display_ + " was lost";
  EXPECT_NE(err.find(lost), std::string::npos) << err;
  EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
  // The line that says the GIF began, the one that says the connection
  // was lost, the one that says the GIF was written.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
  const std::string gif = (shots / "marquee-").string();
  EXPECT_NE(err.find("written to " + gif), std::string::npos) << err;
  EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator()), 1) << err;
  EXPECT_EQ(read_text(dir_ / "player.out"), "");
}

TEST_F(Player, WithoutADisplaySaysSoInOneLineNamingRender) {
  if (player_.empty()) GTEST_SKIP() << "the marquee program is not part of this build";
  Process p({player_},
            {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"},
            dir_ / "out", dir_ / "err");
  EXPECT_EQ(p.wait_for(20s), 1);
  const std::string err = read_text(dir_ / "err");
  EXPECT_NE(err.find("marquee-tool render"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(read_text(dir_ / "out"), "");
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
  const std::string err = read_text(dir_ / "err");
  EXPECT_NE(err.find("CRC-32"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Needs neither a display nor the player fixture: help and refusals end before a window is wanted.
TEST(PlayCommand, HelpAndBadFiles) {
  const TempDir temp("play");
  const fs::path& dir = temp.dir();
  const std::string tool = MARQUEE_TOOL_PATH;
  int status = 0;
  // run returns standard output only, so the usage text must be printed there, while the refusals
  // below are looked for on standard error.
  const std::string help = run({tool, "play", "--help"}, {}, dir, 20s, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("usage: marquee-tool play FILE.mqp"), std::string::npos) << help;
  { std::ofstream(dir / "bad.mqp") << "not a presentation"; }
  struct Case {
    std::string args;
    const char* message;
  };
  // Each message is a fragment to look for. The cases with --watch check that it does not stand in
  // for the file, takes no value and still reports a file that cannot be opened.
  const Case cases[] = {
      {"play", "needs a presentation file"},
      {"play " + (dir / "missing.mqp").string(), "cannot open"},
      {"play " + (dir / "bad.mqp").string(), "bad.mqp"},
      {"play a.mqp b.mqp", "one presentation file"},
      {"play --loud", "unknown option"},
      {"play --watch", "needs a presentation file"},
      {"play --watch=1 " + (dir / "bad.mqp").string(), "--watch takes no value"},
      {"play --watch " + (dir / "missing.mqp").string(), "cannot open"},
  };
  for (const Case& c : cases) EXPECT_TRUE(refuses(c.args, c.message, MessageOn::standard_error));
}

}  // namespace
