// Build step: draws the built-in picture, a harbour city at dusk under a
// rooftop marquee sign, seen across the water.
//   picture_gen OUT.bin
// writes the 768-byte palette and the 64,000 pixels.
//
// Every build draws the same bytes on every machine: there is no input, the
// only randomness is a fixed-seed xorshift generator, and the curves use the
// arithmetic of picture_canvas.h alone.
//
// Twelve pixel colours. Entries 9..11 are rotated every frame by cycle slot 0
// (9's colour moves to 10, 10's to 11, 11's to 9), so a run of pixels 9, 10,
// 11, 9, ... looks like light travelling in that order: the sign's two tubes
// run round the sign in opposite directions, their image on the water runs
// with them, and the moon's path on the water rolls towards the viewer. The
// scroll text is drawn in entry 44, which no pixel uses; the rows the band
// covers (95..128) hold only dark colours so that the text reads everywhere.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "picture_canvas.h"

namespace marquee::picture {
namespace {

struct Rgb {
  uint8_t index, r, g, b;
};
constexpr Rgb k_palette[] = {
    {k_black, 0, 0, 0},          {k_navy, 2, 3, 13},     {k_indigo, 8, 6, 23},
    {k_violet, 19, 9, 32},       {k_rose, 40, 14, 36},   {k_amber, 61, 36, 22},
    {k_ridge, 11, 6, 21},        {k_shadow, 4, 2, 10},   {k_white, 62, 60, 58},
    {k_flow_a, 22, 8, 14},       {k_flow_b, 50, 24, 16}, {k_flow_c, 63, 55, 30},
    {k_text_colour, 46, 63, 63},
};

// ------------------------------------------------------------ sky, moon

const std::vector<uint8_t> k_sky_ramp = {k_black, k_navy, k_indigo, k_violet, k_rose, k_amber};

}  // namespace

double sky_position(int y) {
  const double t = y < 0 ? 0.0 : static_cast<double>(y) / k_shore;
  return 0.35 + 4.6 * t * t * (1.3 - 0.3 * t);
}

namespace {

void draw_sky(Canvas& c) {
  for (int y = 0; y < k_shore; ++y)
    for (int x = 0; x < k_width; ++x) c.set_sky(x, y, c.ramp(k_sky_ramp, sky_position(y), x, y));
}

void draw_stars(Canvas& c, Rng& rng) {
  for (int n = 0; n < 150; ++n) {
    const int x = rng.range(0, k_width - 1);
    const double u = rng.unit();
    const int y = static_cast<int>(u * u * 78);
    const int kind = rng.range(0, 9);
    if (c.plain()) continue;
    if (kind == 0 && y < 60) {
      // A bright star with a small cross of glow.
      c.set(x, y, k_white);
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        c.set(x + dx, y + dy, k_violet);
    } else if (kind < 4) {
      c.set(x, y, k_white);
    } else {
      // Faint: two steps brighter than the sky around it.
      const int i =
          std::min(static_cast<int>(sky_position(y)) + 2, static_cast<int>(k_sky_ramp.size()) - 1);
      c.set(x, y, k_sky_ramp[i]);
    }
  }
}

void draw_moon(Canvas& c) {
  for (int y = 8; y < 42; ++y)
    for (int x = 280; x < k_width; ++x) {
      const double d = distance(x - k_moon_x, y - k_moon_y);
      const double bite = distance(x - (k_moon_x - 5.5), y - (k_moon_y - 3.0));
      if (d <= k_moon_r && bite > k_moon_r - 0.5) {
        c.set(x, y, (d > k_moon_r - 1.2 && bayer(x, y) < 0.5 && !c.plain()) ? k_amber : k_white);
      } else if (!c.plain() && d > k_moon_r && d < k_moon_r + 3.5 && bite > k_moon_r &&
                 bayer(x, y) < 0.35 * (k_moon_r + 3.5 - d) / 3.5) {
        c.set(x, y, k_violet);  // a little halo
      }
    }
}

// ------------------------------------------------------- mountains, city

// A ridge line: the row of its top edge at column x.
double ridge(double x, double base, double height, double phase) {
  return base - height * (0.55 * sine(x * 0.021 + phase) + 0.3 * sine(x * 0.057 + 2.1 * phase) +
                          0.15 * sine(x * 0.131 + 0.7 * phase));
}

void draw_mountains(Canvas& c) {
  for (int x = 0; x < k_width; ++x) {
    // The far range, lit faintly along its crest by the afterglow.
    const int far_top = static_cast<int>(ridge(x, 66, 16, 1.3));
    for (int y = far_top; y < k_shore; ++y)
      c.set(x, y, y == far_top && bayer(x, y) < 0.6 ? k_violet : k_ridge);
    // A nearer, darker range.
    const int near_top = static_cast<int>(ridge(x + 400, 80, 8, 4.0));
    for (int y = near_top; y < k_shore; ++y)
      c.set(x, y, (y - near_top) < 2 && bayer(x, y) < 0.5 ? k_ridge : k_shadow);
  }
}

void draw_windows(Canvas& c, Rng& rng, const Box& b, int lowest_row, double lit_share) {
  for (int y = b.y0 + 3; y <= lowest_row; y += 3)
    for (int x = b.x0 + 2; x <= b.x1 - 2; x += 3) {
      if (rng.unit() >= lit_share) continue;
      const int k = rng.range(0, 9);
      const uint8_t colour = k < 6 ? k_amber : k < 8 ? k_white : k_rose;
      c.set(x, y, colour);
      if (rng.range(0, 2) == 0 && x + 1 <= b.x1 - 2) c.set(x + 1, y, colour);
    }
}

void draw_building(Canvas& c, Rng& rng, const Box& b, uint8_t body, bool near) {
  c.fill(b.x0, b.y0, b.x1, b.y1, body);
  const int w = b.x1 - b.x0;
  const int roof = rng.range(0, 5);
  if (roof == 0 && w > 8) {
    // A setback crown.
    c.fill(b.x0 + 2, b.y0 - 4, b.x1 - 2, b.y0 - 1, body);
    c.fill(b.x0 + 4, b.y0 - 7, b.x1 - 4, b.y0 - 5, body);
  } else if (roof == 1) {
    // A spire.
    const int mid = (b.x0 + b.x1) / 2, h = w + 4;
    for (int k = 1; k <= h; ++k) {
      const int half = (w / 2) * (h - k) / h;
      c.fill(mid - half, b.y0 - k, mid + half, b.y0 - k, body);
    }
  } else if (roof == 2) {
    // An antenna with a warning light.
    const int ax = b.x0 + w / 3, h = rng.range(6, 12);
    c.fill(ax, b.y0 - h, ax, b.y0 - 1, body);
    c.set(ax, b.y0 - h - 1, k_rose);
  }
  // Windows stay above the band so the scroll text crosses only dark rows.
  draw_windows(c, rng, b, near ? k_band_first - 4 : k_band_first - 6, near ? 0.38 : 0.18);
}

void draw_city(Canvas& c, Rng& rng) {
  // Far blocks, dim and sparse, then the near skyline, tallest in the middle
  // under the sign.
  for (int x = -4; x < k_width;) {
    const int w = rng.range(8, 18);
    draw_building(c, rng, {x, rng.range(70, 82), x + w, k_shore - 1}, k_ridge, false);
    x += w + rng.range(-2, 3);
  }
  for (int x = -6; x < k_width;) {
    const int w = rng.range(10, 24);
    const double centre = 1.0 - absolute((x + w / 2.0) - 160.0) / 160.0;
    const int top = static_cast<int>(86 - 22 * centre * centre - rng.range(0, 10));
    draw_building(c, rng, {x, top, x + w, k_shore - 1}, k_shadow, true);
    x += w + rng.range(1, 4);
  }
  // The broadcast tower on the left: a needle with a lit pod.
  constexpr int tx = 26;
  c.fill(tx - 1, 40, tx + 1, k_shore - 1, k_shadow);
  for (int y = 70; y < k_shore; ++y) {
    const int half = 1 + (y - 70) / 6;
    c.fill(tx - half, y, tx + half, y, k_shadow);
  }
  for (int y = 45; y <= 53; ++y) {
    const int half = y < 49 ? 3 + (y - 45) : y < 51 ? 7 : 7 - (y - 50) * 2;
    c.fill(tx - half, y, tx + half, y, k_shadow);
  }
  for (int x = tx - 6; x <= tx + 6; x += 2) c.set(x, 49, k_amber);
  c.fill(tx, 24, tx, 39, k_shadow);
  c.set(tx, 23, k_rose);
  // The quay: a dark wall with lamps along it.
  c.fill(0, k_shore - 1, k_width - 1, k_shore, k_black);
  for (int x = 6; x < k_width; x += 17) {
    c.fill(x, k_shore - 6, x, k_shore - 3, k_shadow);
    c.set(x, k_shore - 7, k_amber);
  }
}

// ---------------------------------------------------------------- the sign

// The logo's letters, our own, on a grid of 2x2-pixel cells.
constexpr int k_cell = 2;
constexpr int k_glyph_rows = 14;
constexpr int k_letter_gap = 6;
const std::vector<std::vector<std::string>> k_logo = {
    {"###......###", "####....####", "#####..#####", "############", "###.####.###", "###..##..###",
     "###......###", "###......###", "###......###", "###......###", "###......###", "###......###",
     "###......###", "###......###"},
    {"...######...", ".##########.", "####....####", "###......###", "###......###", "###......###",
     "###......###", "############", "############", "###......###", "###......###", "###......###",
     "###......###", "###......###"},
    {"##########..", "###########.", "###.....####", "###......###", "###......###", "###.....####",
     "###########.", "##########..", "###...####..", "###....####.", "###.....####", "###......###",
     "###......###", "###......###"},
    {"...######...", ".##########.", "####....####", "###......###", "###......###", "###......###",
     "###......###", "###......###", "###..###.###", "###...######", "####...####.", ".###########",
     "...#########", "..........##"},
    {"###......###", "###......###", "###......###", "###......###", "###......###", "###......###",
     "###......###", "###......###", "###......###", "###......###", "###......###", "####....####",
     ".##########.", "...######..."},
    {"###########", "###########", "###........", "###........", "###........", "###........",
     "#########..", "#########..", "###........", "###........", "###........", "###........",
     "###########", "###########"},
    {"###########", "###########", "###........", "###........", "###........", "###........",
     "#########..", "#########..", "###........", "###........", "###........", "###........",
     "###########", "###########"},
};

int logo_width() {
  int w = 0;
  for (const auto& g : k_logo) w += static_cast<int>(g[0].size()) * k_cell + k_letter_gap;
  return w - k_letter_gap;
}

}  // namespace

Box sign_panel() {
  const int w = logo_width();
  return {(k_width - w) / 2 - 16, 7, (k_width + w) / 2 + 15, 58};
}

namespace {

// A rounded rectangle: the box `core` grown by r.
struct Outline {
  Box core;
  double r;

  double length() const {
    return 2.0 * (core.x1 - core.x0) + 2.0 * (core.y1 - core.y0) + 2 * k_pi * r;
  }

  // Distance from (x, y) to the outline.
  double distance_to(double x, double y) const {
    const double dx = std::max({core.x0 - x, 0.0, x - core.x1});
    const double dy = std::max({core.y0 - y, 0.0, y - core.y1});
    if (dx > 0 || dy > 0) return absolute(distance(dx, dy) - r);
    return r + std::min({x - core.x0, core.x1 - x, y - core.y0, core.y1 - y});
  }

  // Position along the outline of the point nearest (x, y), clockwise from
  // the left end of the top edge, in pixels.
  double position(double x, double y) const {
    const double w = core.x1 - core.x0, h = core.y1 - core.y0, q = k_pi / 2 * r;
    const double x0 = core.x0, y0 = core.y0, x1 = core.x1, y1 = core.y1;
    if (y < y0 && x >= x0 && x <= x1) return x - x0;
    if (x > x1 && y < y0) return w + r * quarter_angle(x - x1, y0 - y);
    if (x > x1 && y <= y1) return w + q + (y - y0);
    if (x > x1) return w + q + h + r * quarter_angle(y - y1, x - x1);
    if (y > y1 && x >= x0) return w + 2 * q + h + (x1 - x);
    if (x < x0 && y > y1) return 2 * w + 2 * q + h + r * quarter_angle(x0 - x, y - y1);
    if (x < x0 && y >= y0) return 2 * w + 3 * q + h + (y1 - y);
    if (x < x0) return 2 * w + 3 * q + 2 * h + r * quarter_angle(y0 - y, x0 - x);
    return 0;  // inside the core
  }
};

// A tube of light along an outline, its pixels 9, 10, 11 in turn, so the
// cycling runs the light clockwise (or anticlockwise).
void draw_tube(Canvas& c, const Outline& o, double half_width, bool clockwise) {
  const int steps = static_cast<int>(o.length() / 3) * 3;  // whole turns of the three colours
  const int reach = static_cast<int>(o.r + half_width) + 1;
  for (int y = o.core.y0 - reach; y <= o.core.y1 + reach; ++y)
    for (int x = o.core.x0 - reach; x <= o.core.x1 + reach; ++x) {
      if (o.distance_to(x, y) > half_width) continue;
      int step = static_cast<int>(o.position(x, y) / o.length() * steps) % steps;
      if (!clockwise) step = steps - 1 - step;
      c.set(x, y, static_cast<uint8_t>(k_flow_a + step % 3));
    }
}

// The letters' chrome: bright sky above a hard horizon across the middle,
// the warm ground mirrored below it.
uint8_t chrome(const Canvas& c, int row, int x, int y) {
  const double half = k_glyph_rows * k_cell / 2.0;
  if (row < half - 1) return c.ramp({k_white, k_amber}, 1.2 * row / (half - 1), x, y);
  if (row < half + 1) return k_rose;
  return c.ramp({k_violet, k_rose, k_amber, k_white}, 2.6 * (row - half - 1) / (half - 1), x, y);
}

void draw_letters(Canvas& c, int left, int top) {
  Canvas ink(true);  // 1 where a letter is
  int x = left;
  for (const auto& glyph : k_logo) {
    for (int gy = 0; gy < k_glyph_rows; ++gy)
      for (int gx = 0; gx < static_cast<int>(glyph[gy].size()); ++gx)
        if (glyph[gy][gx] == '#')
          ink.fill(x + gx * k_cell, top + gy * k_cell, x + gx * k_cell + k_cell - 1,
                   top + gy * k_cell + k_cell - 1, 1);
    x += static_cast<int>(glyph[0].size()) * k_cell + k_letter_gap;
  }
  // Drop shadow, then a black outline, then the chrome.
  for (int y = 0; y < k_height; ++y)
    for (int xx = 0; xx < k_width; ++xx) {
      if (ink.get(xx, y)) {
        c.set(xx, y, chrome(c, y - top, xx, y));
        continue;
      }
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) edge = edge || ink.get(xx + dx, y + dy);
      if (edge)
        c.set(xx, y, k_black);
      else if (ink.get(xx - 2, y - 2))
        c.set(xx, y, k_navy);
    }
}

void draw_sign(Canvas& c) {
  const Box panel = sign_panel();
  // Two lattice legs down to the roofs.
  for (int leg : {panel.x0 + 40, panel.x1 - 40})
    for (int y = panel.y1; y < 78; ++y) {
      c.fill(leg, y, leg + 1, y, k_shadow);
      if ((y - panel.y1) % 6 == 0) c.fill(leg - 2, y, leg + 3, y, k_shadow);
    }
  // The panel: dark, a little lighter towards the top, its corners rounded.
  const Outline edge{{panel.x0 + 7, panel.y0 + 7, panel.x1 - 7, panel.y1 - 7}, 7};
  for (int y = panel.y0; y <= panel.y1; ++y)
    for (int x = panel.x0; x <= panel.x1; ++x) {
      const int dx = std::max({edge.core.x0 - x, 0, x - edge.core.x1});
      const int dy = std::max({edge.core.y0 - y, 0, y - edge.core.y1});
      if (distance(dx, dy) > edge.r + 0.3) continue;
      c.set(
          x, y,
          c.ramp({k_indigo, k_navy, k_black}, 2.2 * (y - panel.y0) / (panel.y1 - panel.y0), x, y));
    }
  const Box core{panel.x0 + 8, panel.y0 + 8, panel.x1 - 8, panel.y1 - 8};
  draw_tube(c, {core, 5.0}, 1.0, true);
  draw_tube(c, {core, 2.0}, 0.5, false);
  draw_letters(c, (k_width - logo_width()) / 2, panel.y0 + 12);
  // A glint on the corner of the first letter.
  if (!c.plain()) {
    const int gx = (k_width - logo_width()) / 2 + 2, gy = panel.y0 + 12;
    for (int k = -4; k <= 4; ++k) {
      const uint8_t col = absolute(k) < 2 ? k_white : absolute(k) < 3 ? k_amber : k_rose;
      c.set(gx + k, gy, col);
      c.set(gx, gy + k, col);
    }
    c.set(gx + 1, gy + 1, k_amber);
    c.set(gx - 1, gy - 1, k_amber);
    c.set(gx + 1, gy - 1, k_amber);
    c.set(gx - 1, gy + 1, k_amber);
  }
}

void draw_scene(Canvas& c) {
  Rng rng(0x4D415251u);
  draw_sky(c);
  draw_stars(c, rng);
  draw_moon(c);
  draw_mountains(c);
  draw_city(c, rng);
  draw_sign(c);
}

}  // namespace
}  // namespace marquee::picture

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_gen OUT.bin\n");
    return 2;
  }
  using namespace marquee::picture;
  static Canvas shown(false), plain(true);
  draw_scene(shown);
  draw_scene(plain);
  draw_water(shown, plain);

  std::array<uint8_t, 768 + 64000> out{};
  for (const Rgb& e : k_palette) {
    out[3 * e.index] = e.r;
    out[3 * e.index + 1] = e.g;
    out[3 * e.index + 2] = e.b;
  }
  std::copy(shown.pixels().begin(), shown.pixels().end(), out.begin() + 768);
  std::ofstream o(argv[1], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o) {
    std::fprintf(stderr, "picture_gen: %s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
