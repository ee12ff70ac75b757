// What the window shows, frame after frame, drawn only where the converter
// saw a change, must equal each frame drawn whole (its RGB image, scaled
// nearest-neighbour): drawn in software, and drawn through an X server
// (Xvfb) both ways, scaled by the player into memory shared with the
// server and scaled by the server, and read back from it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if defined(MARQUEE_TEST_HAVE_X11) && defined(MARQUEE_HAVE_XRENDER)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#define MARQUEE_TEST_SERVER_SCALER 1
#endif

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/rgb_image.h"
#include "host/xscaler/presenter.h"
#include "hw/frame.h"
#include "player/frame_converter.h"
#include "player/scaler.h"
#include "show/run_show.h"

namespace {

using namespace marquee;
using namespace marquee::player;
using namespace marquee::xscaler;

class IncrementalWindow : public hw::MachineObserver {
 public:
  IncrementalWindow(int w, int h, uint32_t key_frame, uint32_t last_frame)
      : w_(w), h_(h), window_(size_t(w) * h), key_frame_(key_frame), last_frame_(last_frame) {}

  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) override {
    // The same Frame is filled again each time, because capture_frame marks changes against what
    // it held before; a fresh one would report everything as changed and leave the partial drawing
    // untested.
    hw::capture_frame(machine, frame, t_units, *frame_);
    converter_.update(*frame_);
    draw();
    check(*frame_);
    if (frame == key_frame_) machine.push_key(0x3920);
    if (frame >= last_frame_) machine.request_stop();
  }

  int frames_checked = 0;
  int text_frames = 0;
  int graphics_frames = 0;

 protected:
  // Leaves the window's pixels in window_.
  virtual void draw() {
    // A new source width, as from text to the 320-pixel graphics mode, needs a new scaler set-up.
    // The window is cleared first because the reference expects 0 outside the picture, where the
    // former picture may have reached.
    if (converter_.redraw_all() || scaler_.source_w() != converter_.width()) {
      std::fill(window_.begin(), window_.end(), 0);
      scaler_.configure(converter_.width(), converter_.height(),
                        fit_image(w_, h_, int(converter_.width()), int(converter_.height())));
      scaler_.scale_all(converter_, window_.data(), size_t(w_));
    } else {
      // Pixels outside the runs keep what earlier frames left there, so a change the converter
      // misses stays as a stale pixel for check() to find.
      for (const PixelRun& run : converter_.runs())
        scaler_.scale_run(converter_, window_.data(), size_t(w_), run);
    }
  }

  int w_, h_;
  std::vector<uint32_t> window_;
  FrameConverter converter_;
  Scaler scaler_;

 private:
  void check(const hw::Frame& frame) {
    exports::frame_to_rgb(frame, reference_);
    const Rect r = fit_image(w_, h_, int(reference_.width), int(reference_.height));
    (reference_.width == 320 ? graphics_frames : text_frames)++;
    ++frames_checked;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        uint32_t want = 0;
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
          const uint32_t sx = uint32_t((x - r.x) * int(reference_.width) / r.w);
          const uint32_t sy = uint32_t((y - r.y) * int(reference_.height) / r.h);
          const uint8_t* p = &reference_.rgb[3 * (sy * reference_.width + sx)];
          want = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        const uint32_t seen = window_[size_t(y) * w_ + x];
        if (seen != want) {
          ADD_FAILURE() << "frame " << frame.number << " (" << reference_.width << "x"
                        << reference_.height << " in a " << w_ << "x" << h_
                        << " window), window pixel " << x << "," << y << ": expected " << std::hex
                        << want << ", seen " << seen;
          throw hw::RunStopped{};
        }
      }
  }

  uint32_t key_frame_, last_frame_;
  std::unique_ptr<hw::Frame> frame_ = std::make_unique<hw::Frame>();
  exports::RgbImage reference_;
};

// The show from start to end and its checks, in windows of whole and of
// uneven factors.
template <typename ShownWindow, typename... Args>
void check_builtin_show(Args&... args) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *data, error)) << error;
  // The text fade, the fade-in, the picture with scroll text and cycling,
  // a key, the fade-out and the closing screen.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{960, 720}, {700, 500}}) {
    auto show = std::make_unique<PresentationData>(*data);
    hw::Machine machine;
    ShownWindow window(args..., w, h, 220, 400);
    machine.set_observer(&window);
    // RunStopped can come from a failed comparison or from the frame limit; the checks below tell
    // them apart, HasFailure for the first and ended() for the second.
    try {
      run_show(machine, *show);
      machine.run_final_captures();
    } catch (const hw::RunStopped&) {
    }
    ASSERT_FALSE(::testing::Test::HasFailure()) << "in a " << w << "x" << h << " window";
    EXPECT_TRUE(machine.ended()) << "the show did not end within 400 frames";
    EXPECT_GE(window.text_frames, 64);
    EXPECT_GT(window.graphics_frames, 150);
  }
}

TEST(WindowImage, DrawingOnlyTheChangesShowsEveryFrameOfTheBuiltInShow) {
  check_builtin_show<IncrementalWindow>();
}

#ifdef MARQUEE_TEST_SERVER_SCALER
// An Xvfb of its own, and one X window on it, its background not black
// so that bars left unpainted show.
class XvfbWindow {
 public:
  // Xvfb picks a free display and writes its number to descriptor 3 once it is ready, so the read
  // is also the wait for start-up. On failure display_ stays null, which the tests check before
  // use.
  XvfbWindow() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its write end, or the read would block forever if the child exited
    // without writing a number.
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = pid_ > 0 ? read(fds[0], number, sizeof number - 1) : 0;
    close(fds[0]);
    if (n <= 0) return;
    display_ = XOpenDisplay((":" + std::string(number, strcspn(number, "\n"))).c_str());
    if (display_ == nullptr) return;
    window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 960, 720, 0, 0, 0x123456);
    // Selected before the mapping so that MapNotify is not missed; the loop waits for it because
    // XGetImage fails on an unmapped window.
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    for (XEvent e; XNextEvent(display_, &e) == 0 && e.type != MapNotify;) {
    }
  }
  ~XvfbWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
    // pid_ is -1 when no server was forked, and kill(-1, ...) would signal every process the user
    // may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }
  ::Window window() const { return window_; }

 private:
  pid_t pid_ = -1;
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

class XDrawnWindow : public IncrementalWindow {
 public:
  XDrawnWindow(XvfbWindow& x, bool share_memory, int w, int h, uint32_t key_frame,
               uint32_t last_frame)
      : IncrementalWindow(w, h, key_frame, last_frame), x_(x) {
    XResizeWindow(x_.display(), x_.window(), unsigned(w), unsigned(h));
    XSync(x_.display(), False);
    std::string why;
    server_ = XPresenter::open(x_.display(), x_.window(), why, share_memory);
    EXPECT_NE(server_, nullptr) << why;
    if (server_ != nullptr) {
      EXPECT_EQ(server_->shares_memory(), share_memory) << why;
    }
  }

 protected:
  void draw() override {
    if (server_ == nullptr) throw hw::RunStopped{};
    // Worked out before configure() takes over the new width, since the same answer also tells
    // present() whether to paint everything.
    const bool full = converter_.redraw_all() || scaler_.source_w() != converter_.width();
    if (full)
      scaler_.configure(converter_.width(), converter_.height(),
                        fit_image(w_, h_, int(converter_.width()), int(converter_.height())));
    server_->present(converter_, scaler_, full, w_, h_);
    // The server handles one connection's requests in order, so this read-back comes after the
    // drawing that present() has just asked for.
    XImage* image =
        XGetImage(x_.display(), x_.window(), 0, 0, unsigned(w_), unsigned(h_), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        window_[size_t(y) * w_ + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
  }

 private:
  XvfbWindow& x_;
  std::unique_ptr<XPresenter> server_;
};

TEST(WindowImage, AnXServerDrawingOnlyTheChangesShowsEveryFrameOfTheBuiltInShow) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is missing";
  XvfbWindow x;
  ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
  // Scaled by the player into shared memory, and by the server from the
  // frame sent through the connection.
  for (bool share_memory : {true, false}) {
    SCOPED_TRACE(share_memory ? "shared memory" : "no shared memory");
    check_builtin_show<XDrawnWindow>(x, share_memory);
  }
}

// The player runs its event loop only when the presenter says the display
// sent something: never for the presenter's own requests, always for
// anything else.
TEST(XPresenter, ReportsEventsForTheWindowButNotItsOwnRequests) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is missing";
  XvfbWindow x;
  ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
  Display* d = x.display();
  for (bool share_memory : {true, false}) {
    SCOPED_TRACE(share_memory ? "shared memory" : "no shared memory");
    std::string why;
    auto server = XPresenter::open(d, x.window(), why, share_memory);
    ASSERT_NE(server, nullptr) << why;
    XSync(d, True);  // drops what the window's mapping left queued
    hw::Machine machine;
    machine.set_video_mode(hw::k_mode_graphics);
    auto captured = std::make_unique<hw::Frame>();
    hw::capture_frame(machine, 0, 0, *captured);
    FrameConverter frame;
    frame.update(*captured);
    Scaler scaler;
    scaler.configure(frame.width(), frame.height(), fit_image(960, 720, 320, 200));
    for (int i = 0; i < 3; ++i) {
      server->present(frame, scaler, true, 960, 720);
      XSync(d, False);  // the completion, if any, has come in
      EXPECT_FALSE(server->events_waiting()) << "after frame " << i;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = x.window();
    message.xclient.format = 32;
    XSendEvent(d, x.window(), False, NoEventMask, &message);
    server->present(frame, scaler, true, 960, 720);
    XSync(d, False);
    EXPECT_TRUE(server->events_waiting());
    XSync(d, True);
    // The sleep between frames watches the connection instead: what came
    // in meanwhile, or nothing.
    const auto soon = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
                 (std::chrono::steady_clock::now() + std::chrono::milliseconds(30))
                     .time_since_epoch())
          .count();
    };
    server->sleep_until(soon());
    EXPECT_FALSE(server->events_waiting()) << "after a quiet sleep";
    XSendEvent(d, x.window(), False, NoEventMask, &message);
    XFlush(d);
    server->sleep_until(soon());
    EXPECT_TRUE(server->events_waiting()) << "after an event came during the sleep";
    XSync(d, True);
  }
}
#endif

}  // namespace
