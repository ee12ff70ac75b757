#include "authoring/text/text_util.h"

#include <cstdio>

namespace marquee::authoring {

std::string quoted_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const Utf8Char ch = decode_utf8(s, i);
      if (!ch.ok || ch.code < 0xA0) {
        // C1 controls are controls to a terminal too; a byte that is no
        // UTF-8 has no place in either format.
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", ch.ok ? static_cast<unsigned>(ch.code) : 0xFFFDu);
        out += buf;
      } else {
        out.append(s.substr(i, ch.bytes));
      }
      i += ch.bytes;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", u);
      out += buf;
    } else {
      out += c;
    }
    ++i;
  }
  return out + "\"";
}

std::string code_point_name(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

bool parse_number(std::string_view token, uint32_t max, uint32_t& value) {
  int base = 10;
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    base = 16;
    token.remove_prefix(2);
  }
  if (token.empty() || token.size() > 10) return false;
  uint64_t v = 0;
  for (const char ch : token) {
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit < 0) return false;
    v = v * base + static_cast<uint64_t>(digit);
  }
  if (v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace marquee::authoring
