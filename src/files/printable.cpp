#include "files/printable.h"

#include <cstdint>
#include <cstdio>

#include "hw/code_page_437.h"

namespace marquee::files {

namespace {

void append_byte_escape(std::string& out, uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(b));
  out += buf;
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
    const hw::Utf8Char u = hw::decode_utf8(text, i);
    if (!u.ok) {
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
      out.append(text.substr(i, u.bytes));
    }
    i += u.bytes;
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, false); }

std::string printable_lines(std::string_view text) { return escaped(text, true); }

}  // namespace marquee::files
