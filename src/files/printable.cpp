#include "files/printable.h"

#include <cstdint>
#include <cstdio>

namespace marquee {

namespace {

void append_byte_escape(std::string& out, uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(b));
  out += buf;
}

// The length of the well-formed UTF-8 character at text[at] (1..4), or 0.
// Overlong forms, surrogates and values past U+10FFFF are not well formed.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  std::size_t need = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at <= need) return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<uint8_t>(text[at + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
  }
  return need + 1;
}

std::string escaped(std::string_view text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      if ((b < 0x20 && !(keep_line_feeds && b == '\n')) || b == 0x7F)
        append_byte_escape(out, b);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      append_byte_escape(out, b);
      ++i;
      continue;
    }
    // U+0080..U+009F are C2 80..C2 9F: the C1 controls, CSI (U+009B) and
    // OSC (U+009D) among them, which some terminals obey in UTF-8 too.
    const auto second = static_cast<uint8_t>(text[i + 1]);
    if (b == 0xC2 && second <= 0x9F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(second));
      out += buf;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, false); }

std::string printable_lines(std::string_view text) { return escaped(text, true); }

}  // namespace marquee
