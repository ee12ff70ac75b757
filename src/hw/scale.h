// Nearest-neighbour scaling, the way every picture of the show is spread
// over more (or fewer) pixels: never blended, each output pixel a copy of
// one source pixel.
#pragma once

#include <cstdint>

namespace marquee::hw {

// The source pixel that output pixel i shows when source_n pixels are
// spread over dest_n: floor(i * source_n / dest_n), so output pixel 0
// shows source pixel 0. At 640 wide the 720-dot text screen keeps the
// first 8 dots of each 9-dot cell and drops the ninth.
constexpr uint32_t nearest_source(uint32_t i, uint32_t dest_n, uint32_t source_n) {
  return static_cast<uint32_t>(uint64_t{i} * source_n / dest_n);
}

}  // namespace marquee::hw
