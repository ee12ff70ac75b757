// The water below the quay: the scene above it reflected.
#include <algorithm>
#include <cstdint>

#include "picture_canvas.h"

namespace marquee::picture {
namespace {

// What a colour looks like in the water: a step darker.
uint8_t in_water(uint8_t c) {
  switch (c) {
    case k_indigo: return k_navy;
    case k_violet: return k_indigo;
    case k_rose: return k_violet;
    case k_amber: return k_rose;
    case k_white: return k_amber;
    case k_ridge: return k_shadow;
    case k_shadow: return k_black;
    default: return c;  // black, navy, and the cycled colours, which keep running
  }
}

}  // namespace

void draw_water(Canvas& c, const Canvas& plain) {
  const Box sign = sign_panel();
  for (int y = k_shore + 1; y < k_height; ++y) {
    const int d = y - k_shore;
    const double depth = static_cast<double>(d) / (k_height - k_shore);
    const bool in_band = y <= k_band_last;
    for (int x = 0; x < k_width; ++x) {
      // Each row is shifted sideways by the swell, a little more nearer by.
      const double shift = (0.7 + 3.0 * depth) * sine(d * 0.9 + 2.2 * sine(x * 0.019 + d * 0.23));
      const int sx = x + round_to_int(shift);
      const int sy = k_shore - d;
      uint8_t colour = in_water(plain.get(sx, sy));
      // Troughs darker, crests catching a little of the sky.
      const double wave = sine(x * (0.33 / (1 + 2.5 * depth)) + 1.9 * d + 3.0 * sine(0.05 * x + d));
      // The sign is high above the water: its image is faint and broken.
      const bool under_sign = sy >= sign.y0 && sy <= sign.y1 && sx >= sign.x0 && sx <= sign.x1;
      if (under_sign && colour < k_flow_a) colour = in_water(in_water(colour));
      if (under_sign && colour >= k_flow_a && (d % 2 == 0 || wave > 0.3)) colour = k_navy;
      // Bright windows and lamps draw broken streaks down the water.
      if (!under_sign && sy > sign.y1 && wave < 0.2)
        for (int k = -1; k <= 2; ++k) {
          const uint8_t seen = plain.get(sx, sy + k);
          if (seen == k_white || seen == k_amber)
            colour = in_band ? k_violet : (k == 0 ? k_amber : k_rose);
        }
      if (wave > 0.55)
        colour = colour >= k_flow_a ? k_navy : in_water(colour);
      else if (wave < -0.85 + 0.25 * depth && !in_band && colour <= k_indigo)
        colour++;
      // The moon's path: glints on the crests, their rows 9, 10, 11
      // downwards, so that the light rolls in.
      const double path = 2 + 9 * depth;
      if (y > k_band_last + 2 && absolute(x - k_moon_x) < path * (0.5 + bayer(x, d)) &&
          wave < -0.35)
        colour = static_cast<uint8_t>(k_flow_a + d % 3);
      if (in_band && colour != k_black && colour != k_navy && colour != k_shadow &&
          colour != k_indigo)
        colour = k_violet;
      c.set(x, y, colour);
    }
  }
}

}  // namespace marquee::picture
