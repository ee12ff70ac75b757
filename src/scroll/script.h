// The script reader: characters to show, with commands in square brackets
// between them.
//
//   [        opens a command        [[     one "[" to show
//   G        group letter C M P S T [END]  shown as a space, then the
//   s        sub-letter (not for M)        script starts over
//   ,        one separator, any character
//   a,a,a    arguments, each up to "," or "]"
//   ]        closes the command
#pragma once

#include <cstdint>

#include "core/show.h"

namespace marquee {

inline constexpr char GroupLetters[] = "CMPTS";
inline constexpr char CycleLetters[] = "csdfl";
inline constexpr char PaletteLetters[] = "cr";
inline constexpr char TextLetters[] = "fdscigwlrtbmv";
inline constexpr char ScreenLetters[] = "bw";

inline constexpr int k_end_mark = -1;

// One pass of the reader, from the first byte of a glyph's commands to its
// character. A malformed script can hold no character that ends a command
// or an argument; the pass then stops once it has read the whole area twice
// over, and the end mark is returned.
struct ScriptReader {
  Show& show;
  uint32_t reads_left = 2 * k_scroll_text_bytes;
  bool exhausted() const { return reads_left == 0; }
};

// The byte after the one read last. Past the end of the 7,000-byte area the
// reader goes on at byte 0.
uint8_t next_text_char(ScriptReader& reader);
// Runs every command starting at c and any directly after it; returns the
// character to show, or k_end_mark.
int read_commands(ScriptReader& reader, uint8_t c);
uint16_t read_argument(ScriptReader& reader);
uint16_t read_decimal(const PresentationData& data);
// Position of letter in list, or -1.
int find_letter(uint8_t letter, const char* list);

}  // namespace marquee
