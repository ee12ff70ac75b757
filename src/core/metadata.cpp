#include "core/metadata.h"

#include <algorithm>

namespace marquee {

namespace {

// The code point at text[at] and its length in bytes; 0 bytes for a
// malformed sequence (a stray continuation byte, a truncated or overlong
// form, a surrogate, a value past U+10FFFF).
std::size_t utf8_at(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t need = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at <= need) return 0;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return need + 1;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<NameFault> name_fault(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    char32_t code = 0;
    const std::size_t n = utf8_at(text, at, code);
    if (n == 0) return NameFault{at, characters, true, 0};
    if (is_control(code)) return NameFault{at, characters, false, code};
    at += n;
  }
  return std::nullopt;
}

std::string describe_name_fault(const NameFault& fault) {
  if (fault.invalid) return "is not valid UTF-8 at byte " + std::to_string(fault.byte);
  // Control characters are below U+00A0: four hexadecimal digits.
  std::string code = "U+";
  for (int shift = 12; shift >= 0; shift -= 4)
    code += "0123456789ABCDEF"[(fault.code >> shift) & 15];
  return "holds the control character " + code + " at character " +
         std::to_string(fault.character + 1);
}

bool set_metadata(Metadata& m, std::string_view title, std::string_view author) {
  if (name_fault(title) || name_fault(author)) return false;
  if (title.empty() && author.empty()) {
    m = Metadata{};
    return true;
  }
  const std::size_t length = title.size() + 1 + author.size();
  if (length > k_metadata_bytes) return false;
  Metadata out;
  std::copy(title.begin(), title.end(), out.text.begin());
  std::copy(author.begin(), author.end(), out.text.begin() + title.size() + 1);
  out.length = static_cast<uint16_t>(length);
  m = out;
  return true;
}

std::string show_caption(const Metadata& m) {
  const std::string_view title = m.title(), author = m.author();
  if (title.empty()) return std::string(author);
  if (author.empty()) return std::string(title);
  return std::string(title) + " by " + std::string(author);
}

}  // namespace marquee
