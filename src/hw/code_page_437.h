// Code page 437, the character set of the PC's video BIOS: the ROM fonts
// draw a glyph for every one of the 256 codes, the control codes included,
// so each byte has a character of its own and the table is one to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marquee::hw {

// The character the ROM fonts draw for a byte: 00h is U+0000, 01h-1Fh and
// 7Fh the glyphs drawn for the control codes, FFh U+00A0.
char32_t code_page_437(uint8_t byte);

// Appends c to out in UTF-8, the form terminals and text files take.
void append_utf8(std::string& out, char32_t c);

// One character decoded from UTF-8 at `at` (before the end of text): its
// code point and the bytes it took. Only the well-formed shortest form is
// a character: a malformed sequence (a stray continuation byte, a
// truncated or overlong form, a surrogate, a value past U+10FFFF) gives ok
// false and takes one byte, so that decoding goes on at the next.
struct Utf8Char {
  char32_t code = 0;
  std::size_t bytes = 1;
  bool ok = false;
};
Utf8Char decode_utf8(std::string_view text, std::size_t at);

}  // namespace marquee::hw
