// Code page 437, the character set of the PC's video BIOS: the ROM fonts
// draw a glyph for every one of the 256 codes, the control codes included,
// so each byte has a character of its own and the table is one to one.
#pragma once

#include <cstdint>
#include <string>

namespace marquee::hw {

// The character the ROM fonts draw for a byte: 00h is U+0000, 01h-1Fh and
// 7Fh the glyphs drawn for the control codes, FFh U+00A0.
char32_t code_page_437(uint8_t byte);

// Appends c to out in UTF-8, the form terminals and text files take.
void append_utf8(std::string& out, char32_t c);

}  // namespace marquee::hw
