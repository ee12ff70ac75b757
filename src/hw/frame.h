// A frame: what the monitor gets from the card at a capture, held by value
// so that a host, an image or a dump works from it and never from the
// card's registers and planes.
//
// Mode 13h shows 320x200 pixels, each a DAC entry. Mode 03h shows 80x25
// cells of character and attribute, drawn with the first character set of
// plane 2 (256 slots of 32 bytes, 16 rows used). While the sequencer has
// the screen off the monitor shows black, whatever the frame holds.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "hw/machine.h"

namespace marquee::hw {

inline constexpr uint32_t k_dac_bytes = 768;
inline constexpr uint32_t k_graphics_width = 320;
inline constexpr uint32_t k_graphics_height = 200;
inline constexpr uint32_t k_pixel_bytes = k_graphics_width * k_graphics_height;
inline constexpr uint32_t k_text_columns = 80;
inline constexpr uint32_t k_text_rows = 25;
inline constexpr uint32_t k_cell_bytes = 2 * k_text_columns * k_text_rows;
inline constexpr uint32_t k_font_slot_bytes = 32;
inline constexpr uint32_t k_font_bytes = 256 * k_font_slot_bytes;

// A six-bit DAC level as an eight-bit one.
constexpr uint8_t dac_to_8bit(uint8_t v) {
  return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

struct Frame {
  uint32_t number = 0;  // k: taken at the start of vertical retrace k
  uint64_t t_units = 0;
  uint8_t video_mode = 0;  // k_mode_graphics or k_mode_text; 0 until the first capture
  bool blanked = false;    // the screen is off: the monitor shows black

  std::array<uint8_t, k_dac_bytes> dac{};  // 256 entries of three six-bit components
  // Mode 13h: one DAC entry per pixel, top row first.
  std::array<uint8_t, k_pixel_bytes> pixels{};
  // Mode 03h: character, attribute for each cell, top row first, and the
  // font they are drawn with.
  std::array<uint8_t, k_cell_bytes> cells{};
  std::array<uint8_t, k_font_bytes> font{};

  // The BIOS cursor, an underline the card blinks over its cell. A dump
  // stores no cursor: a frame read from one has it hidden.
  uint32_t cursor_row = 0;
  uint32_t cursor_column = 0;
  bool cursor_visible = false;
  // The card's blink counters run with the frames: characters with
  // attribute bit 7 show for 16 frames and hide for 16, the cursor shows
  // for 8 and hides for 8.
  bool blink_shows_characters = true;
  bool blink_shows_cursor = true;

  // What the stored screen changed by since the previous frame taken into
  // this same value: DAC entries whose components differ, and screen rows
  // (pixel rows in mode 13h, text rows in mode 03h) whose pixels or cells
  // differ; a new font changes every text row. The cursor and the blink
  // phases are not in them. The first frame, and a frame after a mode or
  // blanking change, changes everything.
  bool everything_changed = true;
  std::bitset<256> changed_dac;
  std::bitset<k_graphics_height> changed_rows;

  // The card this value was captured from and the number of the card's
  // last write it saw (hw/write_notes.h); the card is 0 when the value holds
  // no capture, as a fresh frame or one read from a dump. The next capture
  // from that card compares only what was written since. A frame changed by
  // hand must have the card set to 0 for its change sets to keep their
  // meaning.
  uint64_t taken_from_card = 0;
  uint64_t taken_after_write = 0;

  bool graphics() const { return video_mode == k_mode_graphics; }
};

// Takes frame `number`, due at t_units, from what the machine shows now.
// What `into` held before is the previous frame its change sets count
// from; only the rows that differ are copied. When `into` holds an earlier
// capture of this machine, only the rows and DAC entries written since are
// compared; anything else is compared whole.
void capture_frame(const Machine& machine, uint32_t number, uint64_t t_units, Frame& into);

// The dump body of a frame: the DAC, then the 64,000 pixels (mode 13h) or
// the 4,000 cell bytes and the 8,192 bytes of the font (mode 03h). Any mode
// but 13h is stored as the text mode.
uint32_t frame_body_bytes(uint8_t video_mode);
// The body as the parts of the frame it is made of, in order (the last is
// empty in mode 13h), for writing without a copy.
std::array<std::span<const uint8_t>, 3> frame_body_parts(const Frame& frame);
void write_frame_body(const Frame& frame, uint8_t* out);

// A frame back from a dump body of frame_body_bytes(video_mode) bytes, its
// change sets counted from what `into` held. The cursor is hidden.
void read_frame_body(uint8_t video_mode, bool blanked, uint32_t number, uint64_t t_units,
                     const uint8_t* body, Frame& into);

}  // namespace marquee::hw
