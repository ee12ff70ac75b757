#include "player/frame_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "export/frame_image.h"

namespace marquee::player {

namespace {

constexpr uint32_t xrgb(const uint8_t* dac_entry) {
  return (uint32_t{dac_to_8bit(dac_entry[0])} << 16) | (uint32_t{dac_to_8bit(dac_entry[1])} << 8) |
         dac_to_8bit(dac_entry[2]);
}

// Attribute-controller palette of the text mode: colour index -> DAC entry.
constexpr uint8_t k_attribute_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr uint32_t k_text_w = 720;
constexpr uint32_t k_text_h = 400;
constexpr uint32_t k_graphics_w = 320;
constexpr uint32_t k_graphics_h = 200;

// How one cell is drawn.
struct CellInk {
  uint32_t fg = 0;
  uint32_t bg = 0;
  bool hidden = false;  // attribute bit 7 in the blink's off phase
  bool cursor = false;  // the cursor shows in this cell now
};

constexpr uint64_t piece_bit(uint8_t entry) { return uint64_t{1} << ((entry ^ (entry >> 6)) & 63); }

// Adds pixels x0 <= x < x1 of row y to the runs.
inline void mark(std::vector<PixelRun>& runs, uint32_t y, uint32_t x0, uint32_t x1) {
  if (!runs.empty()) {
    PixelRun& last = runs.back();
    if (last.y == y && x0 <= last.x1 + k_run_merge_gap) {
      last.x1 = x1;
      return;
    }
  }
  runs.push_back({y, x0, x1});
}

// Marks the pixels x + i of row y whose byte i of flags is not zero.
// Flagged pixels within one word are closer than the merge gap, so a word
// adds at most one span.
static_assert(k_run_merge_gap >= 8);
inline void mark_word(std::vector<PixelRun>& runs, uint32_t y, uint32_t x, uint64_t flags) {
  if (flags == 0) return;
  const auto first = static_cast<uint32_t>(std::countr_zero(flags)) / 8;
  const auto last = 7 - static_cast<uint32_t>(std::countl_zero(flags)) / 8;
  mark(runs, y, x + first, x + last + 1);
}

// The flags of the eight pixels from px on, byte i for pixel i.
inline uint64_t changed_word(const uint8_t* changed, const uint8_t* px) {
  uint64_t word = 0;
  for (uint32_t i = 0; i < 8; ++i) word |= uint64_t{changed[px[i]]} << (8 * i);
  return word;
}

// Marks the pixels x0 <= x < x1 whose byte in flags is not zero, a word of
// eight flags at a time (most are zero).
void mark_flagged(std::vector<PixelRun>& runs, uint32_t y, const uint8_t* flags, uint32_t x0,
                  uint32_t x1) {
  for (uint32_t x = x0; x < x1; x += 8) {
    uint64_t word;
    std::memcpy(&word, flags + x, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    mark_word(runs, y, x, word);
  }
}

// The 64 flags at seen, each 0 or 1, as a set: flag j is bit j.
uint64_t gather_set(const uint8_t* seen) {
  uint64_t set = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    uint64_t word;
    std::memcpy(&word, seen + 8 * i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // Moves the low bit of byte j to bit 56 + j; nothing carries into them.
    set |= ((word * 0x0102040810204080u) >> 56) << (8 * i);
  }
  return set;
}

bool meets(const std::array<uint64_t, 4>& a, const std::array<uint64_t, 4>& b) {
  return ((a[0] & b[0]) | (a[1] & b[1]) | (a[2] & b[2]) | (a[3] & b[3])) != 0;
}

}  // namespace

namespace {

uint32_t text_colour(const uint8_t* dac, uint32_t index) { return xrgb(dac + 3 * k_attribute_palette[index & 15]); }

// Draws pixel row y (0..15) of one cell at out.
void draw_cell_row(uint32_t* out, const uint8_t* font, uint8_t ch, const CellInk& ink, uint32_t y) {
  if (ink.cursor && y >= 14) {
    std::fill_n(out, 9, ink.fg);
    return;
  }
  const uint8_t bits = ink.hidden ? 0 : font[32 * ch + y];
  for (uint32_t x = 0; x < 8; ++x) out[x] = (bits >> (7 - x)) & 1 ? ink.fg : ink.bg;
  out[8] = ch >= 0xC0 && ch <= 0xDF && (bits & 1) ? ink.fg : ink.bg;
}

CellInk cell_ink(const uint8_t* body, uint32_t row, uint32_t col, uint32_t frame, uint32_t cursor_row,
                 uint32_t cursor_column) {
  const uint8_t attr = body[768 + 2 * (80 * row + col) + 1];
  CellInk ink;
  ink.fg = text_colour(body, attr & 15);
  ink.bg = text_colour(body, (attr >> 4) & 7);
  ink.hidden = (attr & 0x80) != 0 && (frame / 16) % 2 != 0;
  ink.cursor = (frame / 8) % 2 == 0 && row == cursor_row && col == cursor_column;
  return ink;
}

}  // namespace

void render_text_xrgb(const uint8_t* body, uint32_t frame, uint32_t cursor_row,
                      uint32_t cursor_column, uint32_t* out) {
  const uint8_t* font = body + 768 + 4000;
  for (uint32_t row = 0; row < 25; ++row)
    for (uint32_t col = 0; col < 80; ++col) {
      const CellInk ink = cell_ink(body, row, col, frame, cursor_row, cursor_column);
      const uint8_t ch = body[768 + 2 * (80 * row + col)];
      for (uint32_t y = 0; y < 16; ++y)
        draw_cell_row(out + k_text_w * (16 * row + y) + 9 * col, font, ch, ink, y);
    }
}

FrameConverter::FrameConverter() {
  image_.reserve(k_text_w * k_text_h);
  cells_.reserve(2000);
  body_.reserve(hw::frame_body_bytes(hw::k_mode_text));
  indices_.reserve(k_graphics_w * k_graphics_h);
  last_body_.reserve(body_.capacity());
  runs_.reserve(4096);
  row_entries_.resize(k_graphics_h);
  piece_entries_.resize(k_graphics_h * k_pieces_per_row);
}

void FrameConverter::update(const hw::Machine& machine, uint32_t frame) {
  const bool graphics = machine.video_mode() == hw::k_mode_graphics;
  const uint8_t mode = graphics ? hw::k_mode_graphics : hw::k_mode_text;
  const bool off = machine.vga().screen_off();
  const bool all = mode != last_mode_ || off != last_off_;
  runs_.clear();
  redraw_all_ = all;
  indexed_ = graphics;
  width_ = graphics ? k_graphics_w : k_text_w;
  height_ = graphics ? k_graphics_h : k_text_h;
  if (graphics) {
    update_graphics(machine, all, off);
  } else {
    body_.resize(hw::frame_body_bytes(mode));
    hw::write_frame_body(machine, body_.data());
    update_text(all, off, frame, machine.cursor_row(), machine.cursor_column());
    std::swap(body_, last_body_);
  }
  last_mode_ = mode;
  last_off_ = off;
}

void FrameConverter::update_graphics(const hw::Machine& machine, bool all, bool off) {
  // In mode 13h, chain-4 puts pixel i at byte i of the interleaved planes:
  // video memory is the picture in screen order. It is compared with the
  // previous frame's in place; only rows that changed are copied.
  const uint8_t* dac = machine.vga().dac.data();
  const uint8_t* pixels = machine.vga().memory.data();
  indices_.resize(k_graphics_w * k_graphics_h);

  // The entries whose colour changed. While the screen is off every entry
  // shows black, and nothing changes until it is switched on again.
  alignas(8) uint8_t changed[256] = {};
  std::array<uint64_t, 4> changed_set{};
  uint64_t changed_bits = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t v = off ? 0 : xrgb(dac + 3 * i);
    if (v != palette_[i] && !all) {
      changed[i] = 1;
      changed_set[i / 64] |= uint64_t{1} << (i % 64);
      changed_bits |= piece_bit(static_cast<uint8_t>(i));
    }
    palette_[i] = v;
  }
  if (off && !all) return;

  alignas(8) uint8_t flags[k_graphics_w];
  for (uint32_t y = 0; y < k_graphics_h; ++y) {
    const uint8_t* row = pixels + k_graphics_w * y;
    uint8_t* old_row = indices_.data() + k_graphics_w * y;
    uint64_t* pieces = &piece_entries_[y * k_pieces_per_row];
    if (all || std::memcmp(row, old_row, k_graphics_w) != 0) {
      // Plain stores into a table of seen entries, then the set from it:
      // setting bits of the set pixel by pixel would chain every pixel's
      // update to the one before.
      alignas(8) uint8_t seen[256] = {};
      for (uint32_t p = 0; p < k_pieces_per_row; ++p) {
        uint64_t bits = 0;
        for (uint32_t x = p * k_piece_px; x < (p + 1) * k_piece_px; ++x) {
          seen[row[x]] = 1;
          bits |= piece_bit(row[x]);
        }
        pieces[p] = bits;
      }
      std::array<uint64_t, 4>& used = row_entries_[y];
      for (uint32_t w = 0; w < 4; ++w) used[w] = gather_set(seen + 64 * w);
      if (!all) {
        for (uint32_t x = 0; x < k_graphics_w; ++x)
          flags[x] = static_cast<uint8_t>((row[x] != old_row[x]) | changed[row[x]]);
        mark_flagged(runs_, y, flags, 0, k_graphics_w);
      }
      std::memcpy(old_row, row, k_graphics_w);
      continue;
    }
    if (changed_bits == 0 || !meets(row_entries_[y], changed_set)) continue;
    for (uint32_t p = 0; p < k_pieces_per_row; ++p) {
      if ((pieces[p] & changed_bits) == 0) continue;
      const uint32_t x0 = p * k_piece_px;
      for (uint32_t x = x0; x < x0 + k_piece_px; x += 8) mark_word(runs_, y, x, changed_word(changed, row + x));
    }
  }
}

void FrameConverter::update_text(bool all, bool off, uint32_t frame, uint32_t cursor_row,
                                 uint32_t cursor_column) {
  image_.resize(size_t{k_text_w} * k_text_h);
  cells_.resize(2000);
  if (off) {
    if (all) std::fill(image_.begin(), image_.end(), 0);
    return;
  }
  const uint8_t* font = body_.data() + 768 + 4000;
  // A new font redraws every cell; otherwise a cell whose character,
  // colours, blink and cursor look the same as before stays.
  const bool new_font = all || last_body_.size() != body_.size() ||
                        std::memcmp(font, last_body_.data() + 768 + 4000, 8192) != 0;
  bool inked[256];
  for (uint32_t c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    for (uint32_t y = 0; y < 16; ++y) bits |= font[32 * c + y];
    inked[c] = bits != 0;
  }
  for (uint32_t row = 0; row < 25; ++row) {
    bool redraw[80];
    CellInk inks[80];
    bool any = false;
    for (uint32_t col = 0; col < 80; ++col) {
      const uint8_t ch = body_[768 + 2 * (80 * row + col)];
      const CellInk ink = cell_ink(body_.data(), row, col, frame, cursor_row, cursor_column);
      inks[col] = ink;
      const CellKey key{ch, static_cast<uint8_t>((ink.hidden ? 1 : 0) | (ink.cursor ? 2 : 0)),
                        (inked[ch] && !ink.hidden) || ink.cursor ? ink.fg : 0, ink.bg};
      CellKey& old = cells_[80 * row + col];
      redraw[col] = new_font || key != old;
      old = key;
      any |= redraw[col];
    }
    if (!any) continue;
    for (uint32_t y = 0; y < 16; ++y) {
      const uint32_t py = 16 * row + y;
      for (uint32_t col = 0; col < 80; ++col) {
        if (!redraw[col]) continue;
        draw_cell_row(image_.data() + k_text_w * py + 9 * col, font, body_[768 + 2 * (80 * row + col)],
                      inks[col], y);
        if (!all) mark(runs_, py, 9 * col, 9 * col + 9);
      }
    }
  }
}

}  // namespace marquee::player
