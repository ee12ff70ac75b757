// The page's pacing: the browser calls back once per display frame with
// performance.now(); every capture that is due by then runs, and the page
// draws the latest. The virtual clock is tied to the page's clock through
// the player's Pacer, so a long gap (a hidden tab, a stalled machine) moves
// the time base instead of running the missed frames in a burst.
#pragma once

#include <cstdint>

#include "player/pacer.h"

namespace marquee::web {

// performance.now() in milliseconds as the pacer's nanoseconds.
player::HostNs page_ms_to_ns(double now_ms);

class FrameClock {
 public:
  // Virtual time t_units is due at page time now_ns: the show starts here.
  void start(uint64_t t_units, player::HostNs now_ns) { pacer_.start(t_units, now_ns); }

  // Whether the capture at t_units is due at now_ns. A capture that is more
  // than the pacer's lag behind moves the time base and is due now.
  bool due(uint64_t t_units, player::HostNs now_ns) {
    return pacer_.due(t_units, now_ns) <= now_ns;
  }

  uint32_t rebases() const { return pacer_.rebases(); }

 private:
  player::Pacer pacer_;
};

}  // namespace marquee::web
