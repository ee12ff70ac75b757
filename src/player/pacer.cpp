/*
 * Maps virtual time to host time from a base pair that start() sets and due() moves after a long
 * lag.
 */
#include "player/pacer.h"

#include "hw/machine.h"

namespace marquee::player {

HostNs units_to_ns(uint64_t units) {
  const uint64_t seconds = units / hw::k_units_per_second;
  // Less than a second remains, under 19.1 million units, so multiplying by 10^9 fits 64 bits.
  const uint64_t rest = units % hw::k_units_per_second;
  return static_cast<HostNs>(seconds * k_ns_per_second +
                             rest * k_ns_per_second / hw::k_units_per_second);
}

void Pacer::start(uint64_t t_units, HostNs now_ns) {
  base_units_ = t_units;
  base_ns_ = now_ns;
}

HostNs Pacer::due(uint64_t t_units, HostNs now_ns) {
  const HostNs at = t_units >= base_units_ ? base_ns_ + units_to_ns(t_units - base_units_)
                                           : base_ns_ - units_to_ns(base_units_ - t_units);
  // A time still ahead gives a negative lag and passes.
  if (now_ns - at <= k_max_lag_ns) return at;
  ++rebases_;
  start(t_units, now_ns);
  return now_ns;
}

}  // namespace marquee::player
