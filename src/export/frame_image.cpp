/*
 * Turns the machine's display, or a frame-dump body, into RGB. Both entry points deal with a
 * blanked display first and then choose the text or graphics renderer by video mode. For live
 * text, render_frame_rgb has the machine's state laid out as a dump body, so that render_text
 * reads one layout in both cases: 768 bytes of DAC, 4,000 of cells, then the font. Live graphics
 * are read straight from the DAC and video memory.
 */
#include "export/frame_image.h"

#include <algorithm>

namespace marquee {

namespace {

// Attribute-controller palette of the text mode: colour index -> DAC entry.
constexpr uint8_t k_attribute_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Both pointers are borrowed. The font is 256 slots of 32 bytes, and only the first 16 bytes of a
// slot are drawn.
struct TextView {
  const uint8_t* cells;  // 4000 bytes: character, attribute
  const uint8_t* font;   // 8192 bytes: 32-byte slots
};

void render_text(const uint8_t* dac, TextView view, uint32_t frame, bool cursor, uint32_t cursor_row,
                 uint32_t cursor_column, RgbImage& out) {
  out.width = 720;
  out.height = 400;
  out.rgb.resize(720 * 400 * 3);
  const bool blink_on = (frame / 16) % 2 == 0;   // characters: 16 frames on, 16 off
  const bool cursor_on = (frame / 8) % 2 == 0;   // cursor: 8 on, 8 off
  for (uint32_t row = 0; row < 25; ++row) {
    for (uint32_t col = 0; col < 80; ++col) {
      const uint8_t ch = view.cells[2 * (80 * row + col)];
      const uint8_t attr = view.cells[2 * (80 * row + col) + 1];
      const uint8_t* fg = dac + 3 * k_attribute_palette[attr & 15];
      // Bit 7 means blink, which leaves three bits for the background: attribute 0x9F is colour 15
      // on colour 1, blinking.
      const uint8_t* bg = dac + 3 * k_attribute_palette[(attr >> 4) & 7];
      const bool hidden = (attr & 0x80) != 0 && !blink_on;
      // These codes repeat their eighth dot in the ninth column, so that horizontal lines join
      // from cell to cell. Other characters get background there.
      const bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
      for (uint32_t y = 0; y < 16; ++y) {
        // A hidden character loses its ink but keeps its background.
        uint8_t bits = hidden ? 0 : view.font[32 * ch + y];
        const bool ninth = line_graphics && (bits & 1) != 0;
        // The underline cursor covers all nine dots of the cell's last two rows.
        const bool cursor_row_here = cursor && cursor_on && row == cursor_row &&
                                     col == cursor_column && (y == 14 || y == 15);
        // Set after the blink test, so the cursor still shows over a hidden character.
        if (cursor_row_here) bits = 0xFF;
        uint8_t* p = out.rgb.data() + 3 * (720 * (16 * row + y) + 9 * col);
        for (uint32_t x = 0; x < 9; ++x) {
          const bool ink = x < 8 ? ((bits >> (7 - x)) & 1) != 0 : (ninth || cursor_row_here);
          const uint8_t* c = ink ? fg : bg;
          for (int k = 0; k < 3; ++k) p[3 * x + k] = dac_to_8bit(c[k]);
        }
      }
    }
  }
}

void render_graphics(const uint8_t* dac, const uint8_t* pixels, RgbImage& out) {
  out.width = 320;
  out.height = 200;
  out.rgb.resize(320 * 200 * 3);
  // An index is one byte, so the highest offset is 3 * 255 + 2 = 767, the last byte of the DAC.
  for (uint32_t i = 0; i < 64000; ++i)
    for (int k = 0; k < 3; ++k) out.rgb[3 * i + k] = dac_to_8bit(dac[3 * pixels[i] + k]);
}

void blank(RgbImage& out, uint8_t mode) {
  out.width = mode == hw::k_mode_graphics ? 320 : 720;
  out.height = mode == hw::k_mode_graphics ? 200 : 400;
  out.rgb.assign(out.width * out.height * 3, 0);
}

}  // namespace

void render_frame_rgb(const hw::Machine& machine, uint32_t frame, bool show_cursor, RgbImage& out) {
  const hw::Vga& vga = machine.vga();
  if (vga.screen_off()) return blank(out, machine.video_mode());
  if (machine.video_mode() == hw::k_mode_graphics)
    return render_graphics(vga.dac.data(), vga.memory.data(), out);
  // Kept from call to call to save an allocation per frame, and one per thread so that concurrent
  // renders do not share it.
  static thread_local std::vector<uint8_t> body;
  body.resize(hw::frame_body_bytes(hw::k_mode_text));
  hw::write_frame_body(machine, body.data());
  render_text(body.data(), {body.data() + 768, body.data() + 768 + 4000}, frame, show_cursor,
              machine.cursor_row(), machine.cursor_column(), out);
}

// A body that is not blanked must hold 64,768 bytes in graphics mode or 12,960 in text mode.
void render_dump_body_rgb(uint8_t video_mode, bool blanked, const uint8_t* body, uint32_t frame,
                          RgbImage& out) {
  if (blanked) return blank(out, video_mode);
  if (video_mode == hw::k_mode_graphics) return render_graphics(body, body + 768, out);
  // No cursor position comes with the body, so the cursor is off and the two zeros go unused.
  render_text(body, {body + 768, body + 768 + 4000}, frame, false, 0, 0, out);
}

}  // namespace marquee
