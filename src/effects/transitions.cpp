/*
 * Brings the picture to the graphics screen, or takes it away, by one of eleven transitions picked
 * by index. The plain copy and the wipes move only pixels, so their colours come from whatever the
 * DAC holds, which load_picture_palette sets. fade_in blacks the DAC, copies the pixels and counts
 * the DAC up to the picture's palette, while fade_out lowers the DAC step by step. After
 * clear_picture the same copies and wipes blank the screen, since they then carry zeros.
 */
#include "effects/transitions.h"

#include <algorithm>

#include "cycle/cycle.h"
#include "effects/fade_step.h"
#include "hw/operations.h"
#include "scroll/band.h"

namespace marquee {

namespace {

constexpr uint32_t k_width = 320;
constexpr uint32_t k_height = 200;
constexpr std::array<uint8_t, 768> k_black_palette{};

// Callers keep row below 200 and column below 320; row 199, column 319 gives offset 63,999, the
// picture's last byte.
uint32_t screen_address(uint32_t row, uint32_t column) {
  return hw::k_graphics_window + k_width * row + column;
}

void copy_row(Show& show, uint32_t row) {
  show.machine.copy_to_video(screen_address(row, 0),
                             show.data.picture.pixels.data() + k_width * row, k_width);
}

void copy_pixel(Show& show, uint32_t row, uint32_t column) {
  show.machine.write_video(screen_address(row, column),
                           show.data.picture.pixels[k_width * row + column]);
}

void copy_column(Show& show, uint32_t column) {
  for (uint32_t row = 0; row < k_height; ++row) copy_pixel(show, row, column);
}

// Both columns move down together, row by row, so neither side runs ahead.
void copy_column_pair(Show& show, uint32_t left, uint32_t right) {
  for (uint32_t row = 0; row < k_height; ++row) {
    copy_pixel(show, row, left);
    copy_pixel(show, row, right);
  }
}

// After every step of a wipe the cycle slots advance and the display is
// waited for once more.
void end_wipe_step(Show& show) {
  // Colours go on cycling during a wipe, at one tick per step: 200 in wipe_down, 320 in wipe_left.
  cycle_tick(show.machine, show.data.cycle_slots);
  hw::wait_retrace(show.machine);
}

}  // namespace

void load_picture_palette(Show& show) {
  hw::write_dac(show.machine, 0, 256, show.data.picture.palette.data());
}

void clear_picture(Picture& picture, uint8_t transition) {
  // fade_out reaches black through the DAC and needs no zeroed pixels; every other transition
  // copies them to the screen.
  if (transition != k_fade_out) picture.pixels.fill(0);
}

void copy_at_once(Show& show) {
  // With the display off, a half-copied picture is not seen.
  hw::display_off(show.machine);
  show.machine.copy_to_video(hw::k_graphics_window, show.data.picture.pixels.data(),
                             k_width * k_height);
  hw::display_on(show.machine);
}

void wipe_up(Show& show) {
  // Running backwards through the picture, each row goes right to left.
  for (uint32_t s = 0; s < k_height; ++s) {
    // The row is derived from a counter that runs up, since an unsigned row counted down would
    // never fall below 0.
    const uint32_t row = k_height - 1 - s;
    show.machine.copy_to_video(screen_address(row, 0),
                               show.data.picture.pixels.data() + k_width * row, k_width,
                               hw::CopyOrder::descending);
    end_wipe_step(show);
  }
}

void wipe_down(Show& show) {
  for (uint32_t s = 0; s < k_height; ++s) {
    copy_row(show, s);
    end_wipe_step(show);
  }
}

void wipe_left(Show& show) {
  for (uint32_t s = 0; s < k_width; ++s) {
    copy_column(show, k_width - 1 - s);
    end_wipe_step(show);
  }
}

void wipe_right(Show& show) {
  for (uint32_t s = 0; s < k_width; ++s) {
    copy_column(show, s);
    end_wipe_step(show);
  }
}

void wipe_rows_inward(Show& show) {
  for (uint32_t s = 0; s < k_height / 2; ++s) {
    copy_row(show, s);
    // Step 0 copies rows 0 and 199, step 99 rows 99 and 100, so 100 steps cover all 200 rows.
    copy_row(show, k_height - 1 - s);
    end_wipe_step(show);
  }
}

void wipe_rows_outward(Show& show) {
  for (uint32_t s = 0; s < k_height / 2; ++s) {
    copy_row(show, k_height / 2 - 1 - s);
    copy_row(show, k_height / 2 + s);
    end_wipe_step(show);
  }
}

void wipe_columns_inward(Show& show) {
  for (uint32_t s = 0; s < k_width / 2; ++s) {
    copy_column_pair(show, s, k_width - 1 - s);
    end_wipe_step(show);
  }
}

void wipe_columns_outward(Show& show) {
  for (uint32_t s = 0; s < k_width / 2; ++s) {
    // Step 0 copies columns 159 and 160, step 159 columns 0 and 319.
    copy_column_pair(show, k_width / 2 - 1 - s, k_width / 2 + s);
    end_wipe_step(show);
  }
}

void fade_in(Show& show) {
  hw::Machine& m = show.machine;
  PaletteScratch& scratch = show.data.palette_scratch;
  const auto& target = show.data.picture.palette;
  // The black-out is one transfer of all 256 entries that no tick splits.
  m.disable_interrupts();
  hw::write_dac(m, 0, 256, k_black_palette.data());
  m.enable_interrupts();
  // Every DAC entry is black by now, so the copy does not show.
  m.copy_to_video(hw::k_graphics_window, show.data.picture.pixels.data(), k_width * k_height);
  // The largest climb is from 0 to 63, so 64 steps are enough for any six-bit target.
  for (int step = 0; step < 64; ++step) {
    hw::read_dac(m, 0, 256, scratch.data());
    // Only ever adds. A picture component above 63 is never reached, since
    // the DAC reads back six bits: such a component keeps counting round.
    for (int i = 0; i < 768; ++i)
      if (scratch[i] != target[i]) ++scratch[i];
    hw::wait_retrace(m);
    hw::write_dac(m, 0, 256, scratch.data());
  }
}

void fade_out(Show& show) {
  for (int k = 1; k <= 64; ++k) {
    fade_down_step(show);
    // The last step has no animation frame after it, which makes 63 frames for 64 steps.
    if (k < 64) animation_frame(show);
  }
}

void run_transition(Show& show, uint8_t index) {
  transition_table[index < transition_table.size() ? index : 0](show);
}

}  // namespace marquee
