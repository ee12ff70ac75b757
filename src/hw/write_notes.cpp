#include "hw/write_notes.h"

#include <algorithm>
#include <atomic>

namespace marquee::hw {

uint64_t WriteNotes::new_card() {
  // Machines may be made on several threads; every card gets its own number.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void WriteNotes::copy_notes(const WriteNotes& other) {
  last_write_ = other.last_write_;
  everything_ = other.everything_;
  font_ = other.font_;
  lost_ = other.lost_;
  row_ = other.row_;
  dac_ = other.dac_;
}

void WriteNotes::memory_written(uint32_t first, uint32_t n) {
  if (n == 0) return;
  const uint64_t write = ++last_write_;
  const uint64_t end = uint64_t{first} + n;
  if (first < k_noted_screen_bytes) {
    const auto last = static_cast<uint32_t>(std::min<uint64_t>(end, k_noted_screen_bytes) - 1);
    for (uint32_t row = first / k_noted_row_bytes; row <= last / k_noted_row_bytes; ++row)
      row_[row] = write;
  }
  // The first plane 2 byte of the range.
  const uint64_t plane_2 = first + ((2 - first) & 3);
  if (plane_2 < end && plane_2 < k_noted_font_bytes) font_ = write;
}

}  // namespace marquee::hw
