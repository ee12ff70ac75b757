// Real-time pacing: virtual time t (sixteenths of the 1,193,180 Hz timer
// clock) tied to the host's monotonic clock through a time base.
#pragma once

#include <cstdint>

namespace marquee::player {

// Nanoseconds of the host's monotonic clock.
using HostNs = int64_t;

inline constexpr HostNs k_ns_per_second = 1'000'000'000;

// Virtual units as nanoseconds, without overflow for any 64-bit t.
HostNs units_to_ns(uint64_t units);

class Pacer {
 public:
  // When the host is this far behind a frame's time, the time base moves
  // instead of running the missed frames in a burst: four frames at 70 Hz.
  static constexpr HostNs k_max_lag_ns = 57'000'000;

  // Virtual time t_units happens at host time now_ns.
  void start(uint64_t t_units, HostNs now_ns);

  // The host time at which virtual time t_units is due. When that is more
  // than k_max_lag_ns before now_ns, the base moves so that t_units is due
  // now, and rebases() counts it.
  HostNs due(uint64_t t_units, HostNs now_ns);

  uint32_t rebases() const { return rebases_; }

 private:
  uint64_t base_units_ = 0;
  HostNs base_ns_ = 0;
  uint32_t rebases_ = 0;
};

}  // namespace marquee::player
