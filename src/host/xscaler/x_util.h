// What both ways of drawing in an X window use.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "player/scaler.h"

namespace marquee::xscaler {

// X errors counted instead of ending the program, for the requests whose
// refusal only means that a way of drawing is not on offer. While one
// lives, errors are counted; its end waits for the server's
// answer to everything sent so far.
class CountXErrors {
 public:
  explicit CountXErrors(Display* display) : display_(display), previous_(XSetErrorHandler(count)) {
    errors() = 0;
  }
  ~CountXErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  CountXErrors(const CountXErrors&) = delete;
  CountXErrors& operator=(const CountXErrors&) = delete;

  // The errors so far, once the server has answered.
  int seen() {
    XSync(display_, False);
    return errors();
  }

 private:
  static int& errors() {
    static int n = 0;
    return n;
  }
  static int count(Display*, XErrorEvent*) {
    ++errors();
    return 0;
  }
  Display* display_;
  XErrorHandler previous_;
};

// The waits between frames, spent watching the display connection too,
// so that the frame after them knows whether the server sent anything
// without reading the connection again: one system call a frame instead
// of two.
class ConnectionWatch {
 public:
  explicit ConnectionWatch(Display* display) : display_(display) {}

  // Sleeps until the monotonic clock reads due_ns (the time base of
  // std::chrono::steady_clock), a signal or not.
  void sleep_until(int64_t due_ns) {
    const timespec due{static_cast<time_t>(due_ns / 1'000'000'000),
                       static_cast<long>(due_ns % 1'000'000'000)};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = due_ns - (int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec);
    if (left <= 0) return;
    const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                        static_cast<long>(left % 1'000'000'000)};
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    const int ready = ppoll(&connection, 1, &wait, nullptr);
    // Woken early: the server sent something (or a signal came); the rest
    // of the wait without watching.
    if (ready != 0) {
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
    }
    seen_ = ready > 0 ? Seen::something : ready == 0 ? Seen::nothing : Seen::unknown;
  }

  // Whether events wait for the window's event loop: those already read,
  // and then what the latest wait saw, or else what the connection holds.
  bool events_waiting() {
    const Seen seen = seen_;
    seen_ = Seen::unknown;
    if (XEventsQueued(display_, QueuedAlready) != 0) return true;
    if (seen != Seen::unknown) return seen == Seen::something;
    return XEventsQueued(display_, QueuedAfterReading) != 0;
  }

 private:
  enum class Seen { unknown, nothing, something };
  Display* display_;
  Seen seen_ = Seen::unknown;
};

// The parts of a w x h window around the image at d, the empty ones left
// out: into bars, how many there are.
inline int bar_rectangles(const player::Rect& d, int w, int h, XRectangle (&bars)[4]) {
  const XRectangle all[] = {
      {0, 0, static_cast<unsigned short>(w), static_cast<unsigned short>(std::max(0, d.y))},
      {0, static_cast<short>(d.y + d.h), static_cast<unsigned short>(w),
       static_cast<unsigned short>(std::max(0, h - d.y - d.h))},
      {0, static_cast<short>(d.y), static_cast<unsigned short>(std::max(0, d.x)),
       static_cast<unsigned short>(d.h)},
      {static_cast<short>(d.x + d.w), static_cast<short>(d.y),
       static_cast<unsigned short>(std::max(0, w - d.x - d.w)), static_cast<unsigned short>(d.h)}};
  int n = 0;
  for (const XRectangle& r : all)
    if (r.width != 0 && r.height != 0) bars[n++] = r;
  return n;
}

}  // namespace marquee::xscaler
