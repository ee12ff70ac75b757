// The built-in picture's drawing surface and the arithmetic its curves use,
// shared by the scene above the quay and the water below it.
//
// The curves use their own sine and arctangent built from +, -, *, / and
// floor alone, so no maths library can change a single pixel: every build
// draws the same bytes on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace marquee::picture {

constexpr int k_width = 320;
constexpr int k_height = 200;

// Pixel colours.
constexpr uint8_t k_black = 0;
constexpr uint8_t k_navy = 1;
constexpr uint8_t k_indigo = 2;
constexpr uint8_t k_violet = 3;
constexpr uint8_t k_rose = 4;
constexpr uint8_t k_amber = 5;
constexpr uint8_t k_ridge = 6;   // the mountains
constexpr uint8_t k_shadow = 7;  // the buildings
constexpr uint8_t k_white = 8;
constexpr uint8_t k_flow_a = 9;   // cycled: dark
constexpr uint8_t k_flow_b = 10;  // cycled: mid
constexpr uint8_t k_flow_c = 11;  // cycled: bright
constexpr uint8_t k_text_colour = 44;

// Row k_shore is the quay; the water below it mirrors the scene about it.
constexpr int k_shore = 97;
constexpr int k_band_first = 95;
constexpr int k_band_last = 128;

struct Box {
  int x0, y0, x1, y1;
};

// ------------------------------------------------------------- arithmetic

constexpr double k_pi = 3.14159265358979323846;

inline int floor_to_int(double v) {
  const int t = static_cast<int>(v);
  return t > v ? t - 1 : t;
}
inline int round_to_int(double v) { return floor_to_int(v + 0.5); }
inline double floor_of(double v) { return floor_to_int(v); }

inline double sine(double v) {
  v -= 2 * k_pi * floor_of(v / (2 * k_pi) + 0.5);  // now in [-pi, pi]
  if (v > k_pi / 2) v = k_pi - v;
  if (v < -k_pi / 2) v = -k_pi - v;
  const double v2 = v * v;
  return v * (1 - v2 / 6 * (1 - v2 / 20 * (1 - v2 / 42 * (1 - v2 / 72 * (1 - v2 / 110)))));
}

inline double absolute(double v) { return v < 0 ? -v : v; }

inline double square_root(double v) {
  if (v <= 0) return 0;
  double r = v > 1 ? v : 1;
  for (int i = 0; i < 60; ++i) r = 0.5 * (r + v / r);
  return r;
}

inline double distance(double dx, double dy) { return square_root(dx * dx + dy * dy); }

// Angle of (y, x) in [0, pi/2] for y, x >= 0.
inline double quarter_angle(double y, double x) {
  if (x == 0 && y == 0) return 0;
  const bool steep = y > x;
  const double t = steep ? x / y : y / x;  // in [0, 1]
  const double t2 = t * t;
  const double a =
      t * (0.99997726 +
           t2 * (-0.33262347 +
                 t2 * (0.19354346 + t2 * (-0.11643287 + t2 * (0.05265332 + t2 * -0.01172120)))));
  return steep ? k_pi / 2 - a : a;
}

// Ordered dither threshold for (x, y), in (0, 1).
inline double bayer(int x, int y) {
  static constexpr uint8_t m[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  return (m[y & 7][x & 7] + 0.5) / 64.0;
}

// xorshift32: small, fixed, the same on every machine.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
  }
  double unit() { return (next() >> 8) / 16777216.0; }

 private:
  uint32_t state_;
};

// The scene is drawn twice: once as shown, once plain (no dithering, no
// stars; a ramp takes its nearest colour) as the water's source, so that its
// reflection is calm shapes and not the mirrored grain of the dither.
class Canvas {
 public:
  explicit Canvas(bool plain) : plain_(plain) {}
  bool plain() const { return plain_; }
  uint8_t get(int x, int y) const { return inside(x, y) ? px_[y * k_width + x] : k_black; }
  void set(int x, int y, uint8_t c) {
    if (!inside(x, y)) return;
    px_[y * k_width + x] = c;
    sky_[y * k_width + x] = false;
  }
  // The open sky, which the water reflects as a smooth gradient rather than
  // as the ramp's steps; anything drawn over it later is not sky.
  void set_sky(int x, int y, uint8_t c) {
    set(x, y, c);
    if (inside(x, y)) sky_[y * k_width + x] = true;
  }
  bool sky(int x, int y) const { return inside(x, y) && sky_[y * k_width + x]; }
  void fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }
  // A colour from a ramp at position v (0 = first entry), dithered between
  // the two entries v lies between.
  uint8_t ramp(const std::vector<uint8_t>& colours, double v, int x, int y) const {
    const int last = static_cast<int>(colours.size()) - 1;
    if (v <= 0) return colours.front();
    if (v >= last) return colours.back();
    if (plain_) return colours[round_to_int(v)];
    const int i = static_cast<int>(v);
    return (v - i) > bayer(x, y) ? colours[i + 1] : colours[i];
  }
  static bool inside(int x, int y) { return x >= 0 && x < k_width && y >= 0 && y < k_height; }
  const std::array<uint8_t, k_width * k_height>& pixels() const { return px_; }

 private:
  bool plain_;
  std::array<uint8_t, k_width * k_height> px_{};
  std::array<bool, k_width * k_height> sky_{};
};

// Facts of the scene that the water reflects.
double sky_position(int y);
Box sign_panel();
constexpr double k_moon_x = 296, k_moon_y = 24, k_moon_r = 10.5;

// Draws the water below the quay into `shown`, reflecting `plain`.
void draw_water(Canvas& shown, const Canvas& plain);

}  // namespace marquee::picture
