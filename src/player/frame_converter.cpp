#include "player/frame_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "hw/text_screen.h"

namespace marquee::player {

namespace {

constexpr uint32_t xrgb(const uint8_t* dac_entry) {
  return (uint32_t{hw::dac_to_8bit(dac_entry[0])} << 16) |
         (uint32_t{hw::dac_to_8bit(dac_entry[1])} << 8) | hw::dac_to_8bit(dac_entry[2]);
}

constexpr uint32_t k_text_w = hw::k_text_width;
constexpr uint32_t k_text_h = hw::k_text_height;
constexpr uint32_t k_graphics_w = hw::k_graphics_width;
constexpr uint32_t k_graphics_h = hw::k_graphics_height;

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

FrameConverter::FrameConverter() {
  image_.reserve(k_text_w * k_text_h);
  cells_.reserve(2000);
  indices_.reserve(k_graphics_w * k_graphics_h);
  runs_.reserve(4096);
  row_entries_.resize(k_graphics_h);
  piece_entries_.resize(k_graphics_h * k_pieces_per_row);
}

void FrameConverter::update(const hw::Frame& frame) {
  const bool graphics = frame.graphics();
  const uint8_t mode = graphics ? hw::k_mode_graphics : hw::k_mode_text;
  const bool off = frame.blanked;
  const bool all = mode != last_mode_ || off != last_off_;
  // The frame's change sets count from the capture before it, which this
  // took last when it comes next (after the first update, which is all).
  const bool in_turn = frame.number == last_number_ + 1;
  runs_.clear();
  redraw_all_ = all;
  indexed_ = graphics;
  width_ = graphics ? k_graphics_w : k_text_w;
  height_ = graphics ? k_graphics_h : k_text_h;
  if (graphics)
    update_graphics(frame, all, off, in_turn);
  else
    update_text(frame, all, off);
  last_mode_ = mode;
  last_off_ = off;
  last_number_ = frame.number;
}

void FrameConverter::update_graphics(const hw::Frame& frame, bool all, bool off, bool in_turn) {
  // Only the rows that changed are compared with the previous frame's
  // pixel by pixel and copied.
  const uint8_t* dac = frame.dac.data();
  const uint8_t* pixels = frame.pixels.data();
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
    const bool row_changed =
        in_turn ? frame.changed_rows.test(y) : std::memcmp(row, old_row, k_graphics_w) != 0;
    if (all || row_changed) {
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
      for (uint32_t x = x0; x < x0 + k_piece_px; x += 8)
        mark_word(runs_, y, x, changed_word(changed, row + x));
    }
  }
}

void FrameConverter::update_text(const hw::Frame& frame, bool all, bool off) {
  image_.resize(size_t{k_text_w} * k_text_h);
  cells_.resize(2000);
  if (off) {
    if (all) std::fill(image_.begin(), image_.end(), 0);
    return;
  }
  const uint8_t* font = frame.font.data();
  // A new font redraws every cell; otherwise a cell whose character,
  // colours, blink and cursor look the same as before stays.
  const bool new_font = all || frame.font != font_;
  if (new_font) font_ = frame.font;
  bool inked[256];
  for (uint32_t c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    for (uint32_t y = 0; y < 16; ++y) bits |= font[32 * c + y];
    inked[c] = bits != 0;
  }
  for (uint32_t row = 0; row < 25; ++row) {
    bool redraw[80];
    hw::TextCell looks[80];
    uint32_t fg[80], bg[80];
    bool any = false;
    for (uint32_t col = 0; col < 80; ++col) {
      const hw::TextCell cell = hw::text_cell(frame, row, col);
      looks[col] = cell;
      fg[col] = xrgb(frame.dac.data() + 3 * cell.foreground);
      bg[col] = xrgb(frame.dac.data() + 3 * cell.background);
      const uint8_t ch = cell.character;
      const CellKey key{ch, static_cast<uint8_t>((cell.hidden ? 1 : 0) | (cell.cursor ? 2 : 0)),
                        (inked[ch] && !cell.hidden) || cell.cursor ? fg[col] : 0, bg[col]};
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
        hw::draw_text_cell_row(hw::text_cell_ink(frame, looks[col], y), fg[col], bg[col],
                               image_.data() + k_text_w * py + 9 * col);
        if (!all) mark(runs_, py, 9 * col, 9 * col + 9);
      }
    }
  }
}

}  // namespace marquee::player
