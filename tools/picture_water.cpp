// The water below the quay: the scene above it mirrored about the quay and
// broken by a calm swell into horizontal strokes.
//
// The water is laid out in wave rows, one pixel high at the quay and up to
// three nearer the viewer, and each wave row is cut into strokes that grow
// longer and sparser towards the viewer, as ripples seen in perspective do.
// A stroke is a crest that catches the light: it shows what the water
// mirrors there a little brighter, the trough after it a little darker.
// Lights (windows, lamps, the sign, the moon) are mirrored as columns of
// short horizontal dashes that reach down from their mirror point.
//
// The rows the scroll text crosses (95..128) hold only colours that the
// text reads over: black, navy, the buildings' shadow, and indigo and violet
// for the brighter lights; never the cycled entries, whose colours pass
// through bright gold.
#include <cstdint>

#include "picture_canvas.h"

namespace marquee::picture {
namespace {

constexpr double k_water_rows = k_height - k_shore;

// A fixed integer hash, the same on every machine.
uint32_t mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

// A value in [0, 1) for stroke i of wave row k in a layer of strokes.
double stroke_hash(int k, int i, uint32_t layer) {
  const uint32_t h = mix(static_cast<uint32_t>(k) * 0x9E3779B1u ^
                         mix(static_cast<uint32_t>(i) + 0x632BE5ABu * layer));
  return (h >> 8) / 16777216.0;
}

double power_1_5(double t) { return t * square_root(t); }

// One row of waves, `rows` pixels high.
struct Wave {
  int index = 0;
  int rows = 1;
  double depth = 0;    // 0 at the quay, 1 at the bottom of the picture
  int source_row = 0;  // the row of the scene it mirrors
};

// Where column x of a wave row falls among its strokes: inside one, or in
// the trough after it, and that stroke's own random value.
struct StrokeAt {
  bool crest = false;
  double value = 0;
};

// The strokes of one layer: their period grows from `near_px` at the quay
// by `grow_px` at the bottom; each is 40..85% crest, less `inset_px` at
// each end.
StrokeAt stroke_at(const Wave& w, int inset_px, int x, uint32_t layer, double near_px,
                   double grow_px) {
  const double period = near_px + grow_px * power_1_5(w.depth);
  const double u = x + period * stroke_hash(w.index, -1, layer);
  const int i = floor_to_int(u / period);
  const double along = u - i * period;
  const double crest_px = period * (0.4 + 0.45 * stroke_hash(w.index, i, layer + 100));
  return {along >= inset_px && along < crest_px - inset_px, stroke_hash(w.index, i, layer)};
}

// The swell moves each wave row sideways a little, more nearer the viewer,
// and differently along the row, so that upright edges wander.
int sway_px(const Wave& w, int x) {
  const double amplitude = 0.4 + 2.4 * w.depth;
  return round_to_int(amplitude *
                      sine(w.index * 2.1 + x * 0.021 + 1.3 * sine(w.index * 0.7 + 0.4)));
}

bool in_band(int y) { return y >= k_band_first && y <= k_band_last; }

bool is_cycled(uint8_t c) { return c >= k_flow_a && c <= k_flow_c; }

// How bright a light is: 0 for anything that is not one.
int light_level(uint8_t c) {
  switch (c) {
    case k_white: return 3;
    case k_amber: return 2;
    case k_rose: return 1;
    default: return is_cycled(c) ? 3 : 0;
  }
}

// A colour of the dark ramp by its position: 0 black, 1 navy, 2 indigo,
// 3 violet.
constexpr uint8_t k_dark_ramp[] = {k_black, k_navy, k_indigo, k_violet};

// The water over what it mirrors at (sx, sy) when no light shows there: the
// sky as a smooth gradient, the mountains and buildings as their shadow.
uint8_t mirrored_body(const Canvas& plain, int sx, int sy, bool crest, double value, double depth,
                      bool band) {
  const uint8_t seen = plain.get(sx, sy);
  // Near the quay the water is almost a mirror: few crests break it.
  const double crests = band ? 0.35 : 0.6;
  if (seen == k_ridge) return crest && value < crests ? (band ? k_navy : k_ridge) : k_shadow;
  if (seen == k_shadow) return crest && value < crests ? k_shadow : k_black;
  double position;
  if (plain.sky(sx, sy))
    position = sky_position(sy);
  else if (seen == k_navy)
    position = 1;
  else if (seen == k_indigo)
    position = 2;
  else if (seen == k_violet)
    position = 3;
  else if (light_level(seen) > 0)
    position = 1.5;  // a light whose dash is not here: the water around it
  else
    return k_black;
  // The water mirrors less than it is given; crests catch a little more,
  // and more nearer the viewer, where the water faces the open sky.
  position += crest ? -0.5 + 0.5 * depth : -1.2;
  if (position <= 0) return k_black;
  // Each stroke as a whole takes the lighter or darker colour, so that the
  // gradient is dithered by strokes and not by specks.
  int step = floor_to_int(position);
  if (value < position - step) ++step;
  const int top = band ? 1 : 3;  // navy in the band
  return k_dark_ramp[step < top ? step : top];
}

// The reflection of a light, `dim_steps` steps darker than the light; false
// where that leaves nothing. Inside the band only the dark ramp shows.
bool mirrored_light(uint8_t light, int dim_steps, bool band, uint8_t& colour) {
  if (is_cycled(light)) {
    // The cycled colours keep running in the water, so the chase shows.
    colour = band ? k_violet : light;
    return true;
  }
  const int level = light_level(light) - dim_steps;
  if (level < 0) return false;
  if (band)
    colour = level >= 2 ? k_violet : k_indigo;
  else
    colour = level >= 3 ? k_white : level == 2 ? k_amber : level == 1 ? k_rose : k_violet;
  return true;
}

// A lamp, a window or the moon mirrors as a column of dashes, one on some
// wave rows, reaching from just above its mirror point down the water, the
// dashes wider and further apart the nearer the viewer. The nearest such
// dash over column sx of wave row w, if any.
struct LightSeen {
  uint8_t colour = 0;
  double fade = 0;  // 0 at the mirror point, 1 at the end of the streak
};

bool nearest_dash(const Canvas& plain, const Wave& w, int sx, int inset, bool band,
                  LightSeen& found) {
  const Box sign = sign_panel();
  const int half_width = (band ? 1 : 1 + static_cast<int>(2.5 * w.depth)) - inset;
  const int longest_reach = 7 + static_cast<int>(16 * w.depth);
  int best_cost = 1 << 30;
  for (int dv = -1; dv <= longest_reach; ++dv)
    for (int dx = -half_width; dx <= half_width; ++dx) {
      const int lx = sx + dx, ly = w.source_row + dv;
      const uint8_t c = plain.get(lx, ly);
      const int level = light_level(c);
      if (level == 0 || plain.sky(lx, ly)) continue;
      // The sign and the moon have reflections of their own; in the band
      // only the brighter lights show.
      if (ly <= sign.y1 && lx >= sign.x0 && lx <= sign.x1) continue;
      if (distance(lx - k_moon_x, ly - k_moon_y) <= k_moon_r + 1) continue;
      if (band && level < 2) continue;
      // Bright lights draw longer streaks.
      const int reach = 3 + static_cast<int>(16 * w.depth) + (level >= 2 ? 4 : 0);
      if (dv > reach) continue;
      const double fade = dv > 0 ? static_cast<double>(dv) / reach : 0;
      // Where the wave rows are one pixel high a light's dashes keep a dark
      // row between them, so that its streak reads as lines and not a blot.
      const int id = lx * 256 + ly;
      if (w.rows == 1 && (w.index + id) % 2 != 0) continue;
      const double share = band ? 0.3 - 0.15 * fade : 0.9 - 0.5 * fade;
      if (stroke_hash(w.index, id, 2) >= share) continue;
      const int cost = 2 * (dx < 0 ? -dx : dx) + (dv >= 0 ? dv : 3);
      if (cost >= best_cost) continue;
      best_cost = cost;
      found = {c, fade};
    }
  return best_cost < (1 << 30);
}

// The sign is one broad light: each wave row mirrors its row of the sign
// smeared sideways, so that the letters become bands of their colours and
// the tubes' runs of 9, 10, 11 lie along the water and chase there too.
bool sign_light(const Canvas& plain, const Wave& w, int sx, uint8_t& colour) {
  const Box sign = sign_panel();
  if (w.source_row < sign.y0 || w.source_row > sign.y1 || sx < sign.x0 || sx > sign.x1)
    return false;
  // A wave row tilts through the rows it spans: it mirrors the nearest lit
  // one of them.
  int sy = w.source_row;
  for (int k = 1; k < 2 * w.rows + 1 && light_level(plain.get(sx, sy)) == 0; ++k)
    sy = w.source_row + (k % 2 ? (k + 1) / 2 : -k / 2);
  const uint8_t here = plain.get(sx, sy);
  if (light_level(here) > 0) {
    colour = here;
    return true;
  }
  sy = w.source_row;
  // The tubes' upright sides are one to three pixels wide: their dashes
  // are widened so that they do not read as specks.
  for (int dx : {-1, 1})
    if (is_cycled(plain.get(sx + dx, sy))) {
      colour = plain.get(sx + dx, sy);
      return true;
    }
  const int half_width = 2 + static_cast<int>(5 * w.depth);
  int count[12] = {};
  int lights = 0;
  for (int dx = -half_width; dx <= half_width; ++dx) {
    const uint8_t c = plain.get(sx + dx, sy);
    if (light_level(c) == 0 || is_cycled(c)) continue;
    ++count[c];
    ++lights;
  }
  if (2 * lights < half_width) return false;
  colour = k_rose;
  for (uint8_t c : {k_amber, k_white})
    if (count[c] >= count[colour]) colour = c;
  return true;
}

// The moon's path: glints rolling towards the viewer across the water below
// the band, widest and densest round the moon's mirror point.
bool moon_glint(const Wave& w, int x, int y, int inset_px, uint8_t& colour) {
  if (y <= k_band_last + 2) return false;
  const double half_width = 3 + 17 * power_1_5(w.depth);
  const double centre = k_moon_x + sway_px(w, x);
  const double off = (x - centre) / half_width;
  if (off <= -1 || off >= 1) return false;
  const double mirror_row = 2 * k_shore - k_moon_y;
  const double along = absolute(y - mirror_row) / k_water_rows;
  const double share = (1 - off * off) * (0.9 - 1.3 * along);
  const StrokeAt s = stroke_at(w, inset_px, x, 3, 5, 12);
  if (!s.crest || s.value >= share) return false;
  // Wave rows 9, 10, 11 downwards: the cycle moves the light down them.
  colour = static_cast<uint8_t>(k_flow_a + w.index % 3);
  return true;
}

}  // namespace

void draw_water(Canvas& c, const Canvas& plain) {
  int index = 0;
  for (int y = k_shore + 1; y < k_height; ++index) {
    Wave w;
    w.index = index;
    w.depth = (y - k_shore) / k_water_rows;
    w.rows = 1 + static_cast<int>(2.6 * w.depth);
    const int jitter = round_to_int((0.3 + 1.6 * w.depth) * sine(index * 1.37 + 0.5));
    w.source_row = 2 * k_shore - y + jitter;
    for (int r = 0; r < w.rows && y + r < k_height; ++r) {
      const int row = y + r;
      const bool band = in_band(row);
      // The last row of a thick wave row is its trough, the first of three
      // a pixel shorter at each end: a stroke is a flat lens.
      const bool trough = w.rows > 1 && r == w.rows - 1;
      const int inset = w.rows > 2 && r == 0 ? 1 : 0;
      for (int x = 0; x < k_width; ++x) {
        const int sx = x + sway_px(w, x);
        const StrokeAt body = stroke_at(w, inset, x, 1, 12, 34);
        uint8_t colour = mirrored_body(plain, sx, w.source_row, body.crest && !trough, body.value,
                                       w.depth, band);
        if (!trough) {
          uint8_t light = 0;
          LightSeen dash;
          const StrokeAt broad = stroke_at(w, inset, x, 4, 10, 30);
          if (sign_light(plain, w, sx, light)) {
            // The sign's own colours, its white a step down.
            if (broad.crest && broad.value < 0.85 - 0.3 * w.depth)
              mirrored_light(light, light == k_white ? 1 : 0, band, colour);
          } else if (nearest_dash(plain, w, sx, inset, band, dash)) {
            mirrored_light(dash.colour, dash.fade > 0.45 ? 2 : 1, band, colour);
          } else {
            moon_glint(w, x, row, inset, colour);
          }
        }
        c.set(x, row, colour);
      }
    }
    y += w.rows;
  }
  // A lone pixel between two of another colour reads as a speck, not as
  // part of a stroke: it takes its neighbours' colour. The cycled runs keep
  // every pixel, as their order is what makes the light move.
  for (int y = k_shore + 1; y < k_height; ++y) {
    uint8_t left = c.get(0, y);
    for (int x = 1; x + 1 < k_width; ++x) {
      const uint8_t here = c.get(x, y), right = c.get(x + 1, y);
      if (left == right && here != left && !is_cycled(here) && !is_cycled(left)) c.set(x, y, left);
      left = here;
    }
  }
}

}  // namespace marquee::picture
