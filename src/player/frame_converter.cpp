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

// Eight bytes as a word whose byte i is byte i in memory.
inline uint64_t load_word(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The DAC entries whose colour changed, and for eight pixels the flags of
// those that show one: byte i not zero for pixel i. Palette cycling
// changes a few entries a frame, and each is looked for in all eight
// bytes at once; many are looked up pixel by pixel.
class ChangedEntries {
 public:
  void add(uint8_t entry) {
    set_[entry / 64] |= uint64_t{1} << (entry % 64);
    table_[entry] = 1;
    if (count_ < k_listed) listed_[count_] = entry * k_ones;
    ++count_;
  }
  uint64_t flags(const uint8_t* px) const {
    if (count_ > k_listed) {
      uint64_t word = 0;
      for (uint32_t i = 0; i < 8; ++i) word |= uint64_t{table_[px[i]]} << (8 * i);
      return word;
    }
    const uint64_t word = load_word(px);
    uint64_t found = 0;
    for (uint32_t k = 0; k < count_; ++k) {
      // The bytes of x that are zero get their top bit set, and only they:
      // no carry crosses a byte.
      const uint64_t x = word ^ listed_[k];
      found |= ~(((x & k_low7) + k_low7) | x | k_low7);
    }
    return found;
  }
  // The entries as a set: entry e is bit e % 64 of word e / 64.
  const std::array<uint64_t, 4>& set() const { return set_; }

 private:
  std::array<uint64_t, 4> set_{};
  static constexpr uint32_t k_listed = 8;
  static constexpr uint64_t k_ones = 0x0101010101010101u;
  static constexpr uint64_t k_low7 = 0x7F7F7F7F7F7F7F7Fu;
  uint8_t table_[256] = {};
  uint64_t listed_[k_listed] = {};
  uint32_t count_ = 0;
};

// The piece bit of every entry.
constexpr std::array<uint64_t, 256> k_piece_bits = [] {
  std::array<uint64_t, 256> bits{};
  for (uint32_t e = 0; e < 256; ++e) bits[e] = piece_bit(static_cast<uint8_t>(e));
  return bits;
}();

}  // namespace

FrameConverter::FrameConverter() {
  image_.reserve(k_text_w * k_text_h);
  cells_.reserve(2000);
  indices_.reserve(k_graphics_w * k_graphics_h);
  runs_.reserve(4096);
  cycled_.reserve(4096);
  next_cycled_.reserve(4096);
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
  // shows black, and nothing changes until it is switched on again. A frame
  // that follows the one taken last names the entries its DAC changed by;
  // any other is compared entry by entry.
  ChangedEntries changed;
  uint64_t changed_bits = 0;
  const auto take_entry = [&](uint32_t i) {
    const uint32_t v = off ? 0 : xrgb(dac + 3 * i);
    if (v != palette_[i] && !all) {
      changed.add(static_cast<uint8_t>(i));
      changed_bits |= k_piece_bits[i];
    }
    palette_[i] = v;
  };
  if (all || !in_turn) {
    for (uint32_t i = 0; i < 256; ++i) take_entry(i);
  } else if (!off && frame.changed_dac.any()) {
    for (uint32_t i = 0; i < 256; ++i)
      if (frame.changed_dac.test(i)) take_entry(i);
  }
  if (off && !all) return;

  // Cycling changes the same entries frame after frame, and a row that
  // did not change then changes where it did the frame before: its runs
  // are kept and given again while both stay so.
  const bool same_entries = in_turn && !all && changed.set() == last_changed_;
  last_changed_ = changed.set();
  next_cycled_.clear();
  for (uint32_t y = 0; y < k_graphics_h; ++y) {
    const bool row_changed =
        all || (in_turn ? frame.changed_rows.test(y)
                        : std::memcmp(pixels + k_graphics_w * y, indices_.data() + k_graphics_w * y,
                                      k_graphics_w) != 0);
    CycledRow& kept = cycled_rows_[y];
    const uint8_t* row = pixels + k_graphics_w * y;
    uint8_t* old_row = indices_.data() + k_graphics_w * y;
    uint64_t* pieces = &piece_entries_[y * k_pieces_per_row];
    if (row_changed) {
      uint64_t row_bits = 0;
      for (uint32_t p = 0; p < k_pieces_per_row; ++p) {
        uint64_t bits = 0;
        for (uint32_t x = p * k_piece_px; x < (p + 1) * k_piece_px; ++x)
          bits |= k_piece_bits[row[x]];
        pieces[p] = bits;
        row_bits |= bits;
      }
      row_entries_[y] = row_bits;
      // A pixel changed where its entry did, or its entry's colour: the
      // nonzero bytes of the difference of eight pixels, and where the
      // piece may show a changed entry, those that show one.
      if (!all)
        for (uint32_t x = 0; x < k_graphics_w; x += 8) {
          uint64_t flags = load_word(row + x) ^ load_word(old_row + x);
          if ((pieces[x / k_piece_px] & changed_bits) != 0) flags |= changed.flags(row + x);
          mark_word(runs_, y, x, flags);
        }
      std::memcpy(old_row, row, k_graphics_w);
      kept = {};
      continue;
    }
    const auto first = static_cast<uint32_t>(next_cycled_.size());
    if (same_entries && kept.known) {
      for (uint32_t i = 0; i < kept.count; ++i) runs_.push_back(cycled_[kept.first + i]);
    } else if ((changed_bits & row_entries_[y]) != 0) {
      const size_t before = runs_.size();
      for (uint32_t p = 0; p < k_pieces_per_row; ++p) {
        if ((pieces[p] & changed_bits) == 0) continue;
        const uint32_t x0 = p * k_piece_px;
        for (uint32_t x = x0; x < x0 + k_piece_px; x += 8)
          mark_word(runs_, y, x, changed.flags(row + x));
      }
      kept.count = static_cast<uint32_t>(runs_.size() - before);
    } else {
      kept.count = 0;
    }
    for (size_t i = runs_.size() - kept.count; i < runs_.size(); ++i)
      next_cycled_.push_back(runs_[i]);
    kept.first = first;
    kept.known = true;
  }
  cycled_.swap(next_cycled_);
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
