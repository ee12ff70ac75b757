#include "scroll/band.h"

#include <algorithm>
#include <cstring>

#include "cycle/cycle.h"
#include "hw/operations.h"
#include "scroll/font.h"
#include "scroll/script.h"

namespace marquee {

namespace {

// A new glyph comes in at columns 320..327, just right of the screen.
void take_glyph(ScrollBuffer& text, const GlyphColumn& glyph) {
  for (int r = 0; r < k_band_rows; ++r)
    std::memcpy(text.data() + r * k_scroll_buffer_columns + 320, glyph.data() + 8 * r, 8);
}

// Each row moves by whole 16-bit words, row_words of them: the 328 bytes
// less the step.
void shift_text(ScrollBuffer& text, uint16_t step) {
  const uint32_t moved = k_scroll_buffer_columns - step;
  for (int r = 0; r < k_band_rows; ++r) {
    uint8_t* row = text.data() + r * k_scroll_buffer_columns;
    std::memmove(row, row + step, moved);
  }
}

// A byte of 0xFF for each non-zero byte of `eight`, 0 for each zero one.
// Each byte's low seven bits plus 0x7F reach bit 7 when any is set and
// never carry into the next byte.
inline uint64_t nonzero_bytes(uint64_t eight) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t high = (((eight & low7) + low7) | eight) & ~low7;
  return (high >> 7) * 0xFF;
}

// Lays the text of columns left..right-1 over the picture rows. Empty text
// (0) and picture pixels of a guarded colour stay as they are. Text is
// dense in shows with tall or shaded fonts, so eight pixels are laid at
// once, without a branch per pixel; eight empty ones are passed over.
// guard_lane holds 0xFF for each guarded colour and 0 for the others.
void lay_text_over(ComposeBuffer& compose, const ScrollBuffer& text,
                   const uint8_t (&guard_lane)[256], bool any_guarded, uint32_t left,
                   uint32_t right) {
  for (int r = 0; r < k_band_rows; ++r) {
    const uint8_t* in = text.data() + r * k_scroll_buffer_columns;
    uint8_t* out = compose.data() + 320 * r;
    uint32_t x = left;
    for (; x + 8 <= right; x += 8) {
      uint64_t eight;
      std::memcpy(&eight, in + x, 8);
      if (eight == 0) continue;
      uint64_t under;
      std::memcpy(&under, out + x, 8);
      uint64_t take = nonzero_bytes(eight);
      if (any_guarded) {
        // 0xFF in each lane whose picture colour is guarded; the eight
        // look-ups are independent of each other.
        const uint8_t* o = out + x;
        const uint8_t kept_lanes[8] = {guard_lane[o[0]], guard_lane[o[1]], guard_lane[o[2]],
                                       guard_lane[o[3]], guard_lane[o[4]], guard_lane[o[5]],
                                       guard_lane[o[6]], guard_lane[o[7]]};
        uint64_t kept;
        std::memcpy(&kept, kept_lanes, 8);
        take &= ~kept;
      }
      under = (under & ~take) | (eight & take);
      std::memcpy(out + x, &under, 8);
    }
    for (; x < right; ++x) {
      const uint8_t t = in[x];
      if (t != 0 && guard_lane[out[x]] == 0) out[x] = t;
    }
  }
}

}  // namespace

void scroll_step(Show& show) {
  PresentationData& d = show.data;
  ScrollState& s = d.scroll_state;
  if (s.pixels_since_glyph >= 7) {
    ScriptReader reader{show};
    int c = read_commands(reader, next_text_char(reader));
    if (c == k_end_mark) {
      c = ' ';
      d.read_index = -1;
    }
    render_glyph_column(d, static_cast<uint8_t>(c));
    take_glyph(d.scroll_buffer, d.glyph_column);
    s.pixels_since_glyph = 0;
  }
  const uint16_t step = effective_step(s.step_pixels);
  shift_text(d.scroll_buffer, step);
  s.pixels_since_glyph = static_cast<int16_t>(s.pixels_since_glyph + step);
}

void move_band(ScrollBand& b) {
  // A band at row 0 cannot move up, nor one at 65535 down: it turns there
  // as at a turning row, instead of jumping to the other end of the rows.
  if (b.band_motion == 4) return;
  if (b.band_motion == 0) {
    if (b.band_row != 0xFFFF && static_cast<uint16_t>(b.band_row + 1) < b.band_bottom)
      ++b.band_row;
    else
      b.band_motion = 1;
  } else {
    if (b.band_row != 0 && static_cast<uint16_t>(b.band_row - 1) > b.band_top)
      --b.band_row;
    else
      b.band_motion = 0;
  }
}

bool is_protected_colour(const ProtectedColours& protected_colours, uint8_t colour) {
  return std::find(protected_colours.begin(), protected_colours.end(), uint16_t{colour}) !=
         protected_colours.end();
}

void compose_band(Show& show) {
  PresentationData& d = show.data;
  // The band never leaves the screen: a row past 166 is drawn at 166.
  const uint32_t row = std::min<uint16_t>(d.scroll_band.band_row, k_lowest_band_row);
  ComposeBuffer& compose = d.compose_buffer;
  std::memcpy(compose.data(), d.picture.pixels.data() + 320 * row, compose.size());

  uint8_t guard_lane[256] = {};
  bool any_guarded = false;
  for (uint16_t v : d.protected_colours) {
    if (v >= 256) continue;
    guard_lane[v] = 0xFF;
    any_guarded = true;
  }
  const uint32_t right = std::min<uint16_t>(d.scroll_band.band_right, 320);
  const uint32_t left = std::min<uint32_t>(d.scroll_band.band_left, right);
  lay_text_over(compose, d.scroll_buffer, guard_lane, any_guarded, left, right);
  hw::wait_retrace(show.machine);
  show.machine.copy_to_video(hw::k_graphics_window + 320 * row, compose.data(),
                             static_cast<uint32_t>(compose.size()));
}

void animation_frame(Show& show) {
  cycle_tick(show.machine, show.data.cycle_slots);
  scroll_step(show);
  move_band(show.data.scroll_band);
  compose_band(show);
}

}  // namespace marquee
