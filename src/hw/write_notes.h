// What the program wrote to the card, noted as it is written, so that a
// capture compares only what may differ from the frame it captures into.
//
// Every write takes the next number of a serial; each screen row, DAC entry
// and the font keeps the number of its last write. A frame remembers the
// card it was taken from and the last number the card had given then:
// everything whose number is not above it is still as that frame holds it.
//
// Rows are those of the 320x200 screen, 320 bytes of the interleaved memory
// each: in mode 13h pixel i is byte i, and text row r (cells at 8 * c and
// 8 * c + 1) covers rows 2r and 2r + 1. The font is plane 2 of the first
// 8,192 offsets. A byte's notes do not depend on the mode it was written
// in, so a change of addressing between two captures cannot hide a write.
#pragma once

#include <array>
#include <cstdint>

namespace marquee::hw {

inline constexpr uint32_t k_noted_rows = 200;
inline constexpr uint32_t k_noted_row_bytes = 320;
inline constexpr uint32_t k_noted_screen_bytes = k_noted_rows * k_noted_row_bytes;
inline constexpr uint32_t k_noted_font_bytes = 4 * 8192;

class WriteNotes {
 public:
  WriteNotes() : card_(new_card()) {}
  // A copy is another card: frames taken from the original do not hold it.
  WriteNotes(const WriteNotes& other) : WriteNotes() { copy_notes(other); }
  WriteNotes& operator=(const WriteNotes& other) {
    if (this != &other) {
      card_ = new_card();
      copy_notes(other);
    }
    return *this;
  }

  // Byte `index` of video memory (byte o of plane p is index 4 * o + p).
  void memory_written(uint32_t index) {
    const uint64_t write = ++last_write_;
    if (index < k_noted_screen_bytes) row_[index / k_noted_row_bytes] = write;
    if ((index & 3) == 2 && index < k_noted_font_bytes) font_ = write;
  }
  // Bytes first .. first + n - 1 of video memory.
  void memory_written(uint32_t first, uint32_t n);
  void dac_written(uint8_t entry) { dac_[entry] = ++last_write_; }
  // A mode set: the screen, the font and the palette are all new.
  void everything_written() { everything_ = ++last_write_; }
  // The card was reached past the notes: from now on nothing is known.
  void lose_track() { lost_ = true; }

  uint64_t card() const { return card_; }
  uint64_t last_write() const { return last_write_; }
  // Whether the notes can tell what was written to this card after its
  // write number `seen`; when they cannot, everything has to be compared.
  bool tell_after(uint64_t card, uint64_t seen) const {
    return !lost_ && card == card_ && everything_ <= seen;
  }
  bool row_written_after(uint32_t row, uint64_t seen) const { return row_[row] > seen; }
  bool dac_written_after(uint32_t entry, uint64_t seen) const { return dac_[entry] > seen; }
  bool font_written_after(uint64_t seen) const { return font_ > seen; }

 private:
  static uint64_t new_card();
  void copy_notes(const WriteNotes& other);

  uint64_t card_;
  uint64_t last_write_ = 0;
  uint64_t everything_ = 0;
  uint64_t font_ = 0;
  bool lost_ = false;
  std::array<uint64_t, k_noted_rows> row_{};
  std::array<uint64_t, 256> dac_{};
};

}  // namespace marquee::hw
