// Nearest-neighbour scaling, the way every picture of the show is spread
// over more (or fewer) pixels: never blended, each output pixel a copy of
// one source pixel.
#pragma once

#include <cstdint>

namespace marquee::hw {

// The source pixel that output pixel i shows when source_n pixels are
// spread over dest_n: the one its centre falls on, floor((2i + 1) *
// source_n / (2 * dest_n)). A centre exactly on the edge between two
// source pixels takes the right (lower) one.
constexpr uint32_t nearest_source(uint32_t i, uint32_t dest_n, uint32_t source_n) {
  return static_cast<uint32_t>((2ull * i + 1) * source_n / (2ull * dest_n));
}

}  // namespace marquee::hw
