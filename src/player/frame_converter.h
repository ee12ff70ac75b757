// A frame in the form the window scales from, and which of its pixels
// changed since the previous frame, so that the window redraws only those.
// Mode 13h stays indexed: the 320x200 DAC indices with the DAC as
// 0x00RRGGBB pixels (all black while the screen is off), so a palette
// change costs only the pixels that show a changed entry. The text screen
// is drawn by the card's rules (hw/text_screen.h) to 720x400 pixels of
// 0x00RRGGBB.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hw/frame.h"

namespace marquee::player {

// Pixels [x0, x1) of row y.
struct PixelRun {
  uint32_t y = 0;
  uint32_t x0 = 0;
  uint32_t x1 = 0;
  bool operator==(const PixelRun&) const = default;
};

// Changed pixels closer than this on one row go into one run: drawing a
// few unchanged pixels again costs less than starting another run.
inline constexpr uint32_t k_run_merge_gap = 12;

class FrameConverter {
 public:
  FrameConverter();

  // Takes the next frame. Given each capture of one Frame in turn, it
  // looks only at the rows that capture marked changed.
  void update(const hw::Frame& frame);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool indexed() const { return indexed_; }
  // Indexed: the DAC index of each pixel, and the DAC as pixels.
  const uint8_t* indices() const { return indices_.data(); }
  const uint32_t* palette() const { return palette_.data(); }
  // Not indexed: the pixels.
  const uint32_t* pixels() const { return image_.data(); }
  // The whole image is new: first frame, a mode change, blanking.
  bool redraw_all() const { return redraw_all_; }
  // Otherwise the pixels that changed, row by row from the top.
  const std::vector<PixelRun>& runs() const { return runs_; }

 private:
  void update_graphics(const hw::Frame& frame, bool all, bool off, bool in_turn);
  void update_text(const hw::Frame& frame, bool all, bool off);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool indexed_ = false;
  bool redraw_all_ = false;
  std::vector<uint32_t> image_;
  std::vector<PixelRun> runs_;

  // Mode 13h: the DAC indices of the frame.
  std::vector<uint8_t> indices_;
  uint8_t last_mode_ = 0xFF;
  bool last_off_ = false;
  uint32_t last_number_ = 0;
  // Text mode: the font the cells were last drawn with.
  std::array<uint8_t, hw::k_font_bytes> font_{};
  // Text mode: what each cell was drawn from, so that only the cells that
  // look different are drawn again.
  struct CellKey {
    uint8_t ch = 0;
    uint8_t flags = 0;  // bit 0 hidden by blink, bit 1 the cursor shows here
    uint32_t fg = 0;    // 0 when the glyph shows no ink
    uint32_t bg = 0;
    bool operator==(const CellKey&) const = default;
  };
  std::vector<CellKey> cells_;

  // Mode 13h: which DAC entries each row and each 16-pixel piece of a row
  // use, hashed into 64 bits: a collision costs a look, never a missed
  // change.
  static constexpr uint32_t k_piece_px = 16;
  static constexpr uint32_t k_pieces_per_row = 320 / k_piece_px;
  std::array<uint32_t, 256> palette_{};
  std::vector<uint64_t> row_entries_;
  // Mode 13h: the runs each row that did not change had for a change of
  // the palette alone, and the entries that change was of.
  // No member initialisers: the array's {} then zeroes it as one block
  // rather than element by element, which the web player's size notices.
  struct CycledRow {
    uint32_t first;  // into cycled_
    uint32_t count;
    bool known;
  };
  std::array<CycledRow, 200> cycled_rows_{};
  std::vector<PixelRun> cycled_, next_cycled_;
  std::array<uint64_t, 4> last_changed_{};
  std::vector<uint64_t> piece_entries_;
};

}  // namespace marquee::player
