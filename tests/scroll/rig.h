// A machine in mode 13h with the presentation's start values, for driving
// the script reader, the glyph renderer and the band one step at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/show.h"
#include "hw/machine.h"

namespace marquee::test {

// How the tests write the end mark among the characters a script shows:
// the band displays a space there and reading starts again at byte 0.
inline constexpr char k_end_symbol = '$';

// Colour of every picture pixel, far from the colours the texts use.
inline constexpr uint8_t k_picture_colour = 200;

// Font bank 0 (font code 3, the start font) has a solid 8x16 block for every
// character but the space, which is blank, so a glyph's colours show
// directly in the band. The picture is k_picture_colour everywhere; its
// palette differs from the mode's standard palette.
struct ScrollRig {
  hw::Machine machine;
  std::unique_ptr<PresentationData> owned = std::make_unique<PresentationData>();
  PresentationData& data = *owned;
  Show show{machine, data};

  ScrollRig();
  // The script from byte 0, the rest of the 7,000 bytes zero.
  void set_script(std::string_view text);
  // The next character the band would show, read as scroll_step reads it.
  char next_shown();
  std::string shown(size_t count);
  // One frame of the band: scroll_step, move_band, compose_band.
  void frame();
};

inline std::unique_ptr<ScrollRig> make_rig() { return std::make_unique<ScrollRig>(); }

}  // namespace marquee::test
