// What the player leaves on the terminal when a show ends: the text screen's
// top row as UTF-8, then the bytes the program wrote to standard output.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hw/frame.h"

namespace marquee::player {

// The character of code page 437 as the card draws it, in UTF-8: the
// symbols for 01h..1Fh and 7Fh, a space for 00h, a no-break space for FFh.
std::string cp437_to_utf8(uint8_t c);

// One row of 80 text cells (character, attribute) as UTF-8, with the blank
// cells at its end (00h, 20h and FFh) dropped.
std::string text_row_utf8(std::span<const uint8_t> cells);

// What the terminal gets after the show's own end: the top row of the text
// screen in its last frame (nothing when that is not in the text mode),
// the program's standard output, a line feed.
std::string closing_terminal_output(const hw::Frame& last_frame,
                                    std::span<const uint8_t> standard_output);

}  // namespace marquee::player
