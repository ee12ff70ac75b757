#include "host/web/frame_clock.h"

#include <cmath>

namespace marquee::web {

player::HostNs page_ms_to_ns(double now_ms) {
  // performance.now() is a double of milliseconds, at best to a few
  // microseconds; rounding to whole nanoseconds loses nothing.
  return static_cast<player::HostNs>(std::llround(now_ms * 1e6));
}

}  // namespace marquee::web
