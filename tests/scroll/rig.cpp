/*
 * Sets up the scroll tests' machine and presentation data, then feeds scripts through the reader
 * alone or through whole band frames, both advancing the same read_index.
 */
#include "rig.h"

#include <algorithm>

#include "scroll/band.h"
#include "scroll/font.h"
#include "scroll/script.h"

namespace marquee::test {

ScrollRig::ScrollRig() {
  machine.set_video_mode(hw::k_mode_graphics);
  FontBank& bank = data.font_banks[0];
  bank.fill(0xFF);
  // Glyphs take 16 bytes each, so the space, code 32, occupies bytes 512 to 527.
  std::fill_n(bank.begin() + 16 * ' ', 16, uint8_t{0});
  for (int i = 0; i < 768; ++i) data.picture.palette[i] = static_cast<uint8_t>((5 * i + 1) % 64);
  data.picture.pixels.fill(k_picture_colour);
  update_font_metrics(show);
}

void ScrollRig::set_script(std::string_view text) {
  data.scroll_text.fill(0);
  std::copy_n(text.begin(), std::min<size_t>(text.size(), k_scroll_text_bytes),
              data.scroll_text.begin());
  // Reading moves the index on first, so -1 makes byte 0 the next one read.
  data.read_index = -1;
}

char ScrollRig::next_shown() {
  ScriptReader reader{show};
  const int c = read_commands(reader, next_text_char(reader));
  if (c == k_end_mark) {
    data.read_index = -1;
    return k_end_symbol;
  }
  return static_cast<char>(c);
}

std::string ScrollRig::shown(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += next_shown();
  return out;
}

void ScrollRig::frame() {
  scroll_step(show);
  move_band(data.scroll_band);
  compose_band(show);
}

}  // namespace marquee::test
