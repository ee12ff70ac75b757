#include "core/metadata.h"

#include <algorithm>

#include "hw/code_page_437.h"

namespace marquee {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<NameFault> name_fault(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    const hw::Utf8Char u = hw::decode_utf8(text, at);
    if (!u.ok) return NameFault{at, characters, true, 0};
    if (is_control(u.code)) return NameFault{at, characters, false, u.code};
    at += u.bytes;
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
