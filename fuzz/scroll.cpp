// The scroll path on arbitrary input: the first 24 bytes set the band, font
// and scroll fields, the rest is the ScrollText. Each input runs the band's
// animation as the main loop does (cycle_tick, scroll_step, move_band,
// compose_band) on a machine in mode 13h, with the tune player on the
// timer tick, for at most k_frames captured frames.
//
//   bytes  field
//   0-9    band_row, band_top, band_bottom, band_left, band_right (16 bits)
//   10     band_motion
//   11-14  step_pixels, pixels_since_glyph (16 bits, the second signed)
//   15-16  font_code, double_height
//   17-20  protected colour slots 0 and 1 (16 bits)
//   21     every GlyphColourTable entry
//   22     a gradient pattern redrawn with ramp indexes up to 255
//   23     seed of the font bank 0 and picture contents
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/show.h"
#include "cycle/cycle.h"
#include "hw/machine.h"
#include "scroll/band.h"
#include "scroll/font.h"
#include "tune/tune.h"

namespace {

using namespace marquee;

// A delay command can hold the show for minutes of virtual time; the frame
// limit counts captures, which go on during a delay, so every input ends
// after the same stretch of display time.
constexpr uint32_t k_frames = 300;
constexpr size_t k_field_bytes = 24;

class FrameLimit : public hw::MachineObserver {
 public:
  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t) override {
    if (frame >= k_frames) machine.request_stop();
  }
};

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void tick_entry(void* context) { timer_tick_handler(*static_cast<Show*>(context)); }

// What the scroll path promises whatever its input: the band's first and
// last rows never carry text, and reading stays inside the script.
void check(const PresentationData& d) {
  for (int x = 0; x < 8; ++x)
    if (d.glyph_column[x] != 0 || d.glyph_column[8 * 33 + x] != 0) std::abort();
  if (d.read_index < -1 || d.read_index >= static_cast<int16_t>(k_scroll_text_bytes)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < k_field_bytes) return 0;
  auto data = std::make_unique<PresentationData>();
  auto machine = std::make_unique<hw::Machine>();
  PresentationData& d = *data;
  Show show{*machine, d};

  const uint8_t* f = bytes;
  d.scroll_band = {u16(f), u16(f + 2), u16(f + 4), u16(f + 6), u16(f + 8), f[10]};
  d.scroll_state.step_pixels = u16(f + 11);
  d.scroll_state.pixels_since_glyph = static_cast<int16_t>(u16(f + 13));
  d.font_state.font_code = f[15];
  d.font_state.double_height = f[16];
  d.protected_colours[0] = u16(f + 17);
  d.protected_colours[1] = u16(f + 19);
  d.glyph_colours.fill(f[21]);
  GradientPattern& pattern = d.gradient_patterns[f[22] % 9];
  for (int i = 0; i < 256; ++i) pattern[i] = static_cast<uint8_t>(i * 37 + f[22]);
  for (size_t i = 0; i < d.font_banks[0].size(); ++i)
    d.font_banks[0][i] = static_cast<uint8_t>(i * 13 + f[23]);
  for (size_t i = 0; i < d.picture.pixels.size(); ++i)
    d.picture.pixels[i] = static_cast<uint8_t>((i / 320 + i % 320) ^ f[23]);
  const size_t script_bytes = std::min<size_t>(size - k_field_bytes, k_scroll_text_bytes);
  std::memcpy(d.scroll_text.data(), bytes + k_field_bytes, script_bytes);

  FrameLimit limit;
  machine->set_observer(&limit);
  machine->set_video_mode(hw::k_mode_graphics);
  start_tune(d);
  machine->set_tick_handler({tick_entry, &show});
  try {
    update_font_metrics(show);
    for (uint32_t frame = 0; frame <= k_frames; ++frame) {
      cycle_tick(*machine, d.cycle_slots);
      scroll_step(show);
      check(d);
      move_band(d.scroll_band);
      compose_band(show);
    }
  } catch (const hw::RunStopped&) {
  }
  check(d);
  return 0;
}
