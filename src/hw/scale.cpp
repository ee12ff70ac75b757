#include "hw/scale.h"

namespace marquee::hw {

void NearestMap::build(uint32_t dest_n, uint32_t source_n) {
  if (built_ && dest_n == dest_n_ && source_n == source_n_) return;
  built_ = true;
  dest_n_ = dest_n;
  source_n_ = source_n;
  whole_factor_ = source_n != 0 && dest_n % source_n == 0 ? dest_n / source_n : 0;
  // With no source there is nothing to show: every source index is past it.
  shown_ = source_n == 0 ? 0 : dest_n;
  source_of_.resize(shown_);
  for (uint32_t i = 0; i < source_of_.size(); ++i)
    source_of_[i] = nearest_source(i, dest_n, source_n);
  first_of_.assign(size_t{source_n} + 1, dest_n);
  uint32_t s = 0;
  for (uint32_t i = 0; i < source_of_.size(); ++i)
    while (s <= source_of_[i]) first_of_[s++] = i;
}

}  // namespace marquee::hw
