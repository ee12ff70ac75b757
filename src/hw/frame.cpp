#include "hw/frame.h"

#include <bit>
#include <cstring>

namespace marquee::hw {

namespace {

// Where a frame's screen is read from: the card's interleaved planes or a
// dump body. Cell i's character is cells[CellStride * i] and its attribute
// the byte after; font byte o is font[FontStride * o].
struct Source {
  uint8_t video_mode;
  bool blanked;
  const uint8_t* dac;
  const uint8_t* pixels;  // 64,000 bytes in screen order
  const uint8_t* cells;
  const uint8_t* font;
};

// Copies n groups of Width bytes, group i from src + Stride * i, into dst
// packed; says whether anything in dst changed.
template <uint32_t Stride, uint32_t Width>
bool take_strided(uint8_t* dst, const uint8_t* src, uint32_t n) {
  if constexpr (Stride == Width) {
    if (std::memcmp(dst, src, size_t{n} * Width) == 0) return false;
    std::memcpy(dst, src, size_t{n} * Width);
    return true;
  } else {
    uint8_t diff = 0;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < Width; ++j) {
        const uint8_t v = src[Stride * i + j];
        diff |= static_cast<uint8_t>(v ^ dst[Width * i + j]);
        dst[Width * i + j] = v;
      }
    return diff != 0;
  }
}

// What a capture compares: without notes everything; with them only the
// rows (of 320 bytes), DAC entries and font written after write `seen`,
// the rest being as the frame holds it.
struct Looks {
  const WriteNotes* notes = nullptr;
  uint64_t seen = 0;

  bool row(uint32_t y) const { return notes == nullptr || notes->row_written_after(y, seen); }
  bool dac(uint32_t entry) const {
    return notes == nullptr || notes->dac_written_after(entry, seen);
  }
  bool font() const { return notes == nullptr || notes->font_written_after(seen); }
};

// The entries whose components differ, compared a word at a time: palette
// cycling changes a few entries a frame, and only the bytes that differ
// name their entries.
void take_whole_dac(const uint8_t* dac, Frame& into) {
  for (uint32_t at = 0; at < k_dac_bytes; at += 8) {
    uint64_t was, now;
    std::memcpy(&was, into.dac.data() + at, 8);
    std::memcpy(&now, dac + at, 8);
    uint64_t diff = was ^ now;
    if constexpr (std::endian::native == std::endian::big) diff = __builtin_bswap64(diff);
    while (diff != 0) {
      const auto byte = static_cast<uint32_t>(std::countr_zero(diff)) / 8;
      into.changed_dac.set((at + byte) / 3);
      diff &= ~(uint64_t{0xFF} << (8 * byte));
    }
  }
  std::memcpy(into.dac.data(), dac, k_dac_bytes);
}

void take_noted_dac(const uint8_t* dac, const Looks& looks, Frame& into) {
  for (uint32_t entry = 0; entry < 256; ++entry) {
    if (!looks.dac(entry)) continue;
    uint8_t* was = into.dac.data() + 3 * entry;
    const uint8_t* now = dac + 3 * entry;
    if (std::memcmp(was, now, 3) == 0) continue;
    std::memcpy(was, now, 3);
    into.changed_dac.set(entry);
  }
}

template <uint32_t CellStride, uint32_t FontStride>
void take(const Source& s, const Looks& looks, Frame& into) {
  const bool all = s.video_mode != into.video_mode || s.blanked != into.blanked;
  into.everything_changed = all;
  into.video_mode = s.video_mode;
  into.blanked = s.blanked;

  if (all) {
    into.changed_dac.set();
    std::memcpy(into.dac.data(), s.dac, k_dac_bytes);
  } else {
    into.changed_dac.reset();
    if (looks.notes == nullptr)
      take_whole_dac(s.dac, into);
    else
      take_noted_dac(s.dac, looks, into);
  }

  into.changed_rows.reset();
  if (s.video_mode == k_mode_graphics) {
    for (uint32_t y = 0; y < k_graphics_height; ++y) {
      if (!all && !looks.row(y)) continue;
      uint8_t* row = into.pixels.data() + k_graphics_width * y;
      const uint8_t* from = s.pixels + k_graphics_width * y;
      if (!all && std::memcmp(row, from, k_graphics_width) == 0) continue;
      std::memcpy(row, from, k_graphics_width);
      into.changed_rows.set(y);
    }
    return;
  }
  // Every cell is drawn from the font: a new one changes every row.
  bool new_font = all;
  if (all || looks.font())
    new_font = take_strided<FontStride, 1>(into.font.data(), s.font, k_font_bytes) || all;
  for (uint32_t r = 0; r < k_text_rows; ++r) {
    // Text row r is rows 2r and 2r + 1 of the 320-byte rows.
    const bool look = all || looks.row(2 * r) || looks.row(2 * r + 1);
    const bool changed = look && take_strided<CellStride, 2>(
                                     into.cells.data() + 2 * k_text_columns * r,
                                     s.cells + CellStride * k_text_columns * r, k_text_columns);
    if (changed || new_font) into.changed_rows.set(r);
  }
}

void set_blink_phases(Frame& frame) {
  frame.blink_shows_characters = (frame.number / 16) % 2 == 0;
  frame.blink_shows_cursor = (frame.number / 8) % 2 == 0;
}

}  // namespace

void capture_frame(const Machine& machine, uint32_t number, uint64_t t_units, Frame& into) {
  const Vga& vga = machine.vga();
  const uint8_t* planes = vga.memory.data();
  // Byte o of plane p lives at 4 * o + p. With chain-4 (mode 13h) pixel i
  // is then byte i; in the text mode character i is byte 2i of plane 0,
  // its attribute byte 2i of plane 1, and the font is plane 2.
  const uint8_t mode = machine.video_mode() == k_mode_graphics ? k_mode_graphics : k_mode_text;
  Looks looks;
  const WriteNotes& notes = machine.write_notes();
  if (notes.tell_after(into.taken_from_card, into.taken_after_write))
    looks = {&notes, into.taken_after_write};
  take<8, 4>({mode, vga.screen_off(), vga.dac.data(), planes, planes, planes + 2}, looks, into);
  into.taken_from_card = notes.card();
  into.taken_after_write = notes.last_write();
  into.number = number;
  into.t_units = t_units;
  into.cursor_row = machine.cursor_row();
  into.cursor_column = machine.cursor_column();
  into.cursor_visible = mode == k_mode_text;
  set_blink_phases(into);
}

uint32_t frame_body_bytes(uint8_t video_mode) {
  return k_dac_bytes +
         (video_mode == k_mode_graphics ? k_pixel_bytes : k_cell_bytes + k_font_bytes);
}

std::array<std::span<const uint8_t>, 3> frame_body_parts(const Frame& frame) {
  if (frame.graphics()) return {frame.dac, frame.pixels, {}};
  return {frame.dac, frame.cells, frame.font};
}

void write_frame_body(const Frame& frame, uint8_t* out) {
  for (const std::span<const uint8_t> part : frame_body_parts(frame)) {
    if (part.empty()) continue;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
}

void read_frame_body(uint8_t video_mode, bool blanked, uint32_t number, uint64_t t_units,
                     const uint8_t* body, Frame& into) {
  const uint8_t mode = video_mode == k_mode_graphics ? k_mode_graphics : k_mode_text;
  const uint8_t* screen = body + k_dac_bytes;
  take<2, 1>({mode, blanked, body, screen, screen, screen + k_cell_bytes}, Looks{}, into);
  into.taken_from_card = 0;
  into.taken_after_write = 0;
  into.number = number;
  into.t_units = t_units;
  into.cursor_row = 0;
  into.cursor_column = 0;
  into.cursor_visible = false;
  set_blink_phases(into);
}

}  // namespace marquee::hw
