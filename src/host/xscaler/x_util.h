// What both ways of drawing in an X window use.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>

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
