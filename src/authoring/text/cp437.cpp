// Code page 437 both ways; the table is the one the ROM fonts draw.
#include <algorithm>
#include <array>
#include <utility>

#include "authoring/text/text_formats.h"
#include "hw/code_page_437.h"

namespace marquee::authoring {
namespace {

using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 256>;

ReverseTable make_reverse() {
  ReverseTable r{};
  for (int b = 0; b < 256; ++b)
    r[b] = {hw::code_page_437(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
  std::sort(r.begin(), r.end());
  return r;
}

// Sorted by character, for the lookup from Unicode.
const ReverseTable& reverse_table() {
  static const ReverseTable table = make_reverse();
  return table;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) { return hw::code_page_437(byte); }

std::optional<uint8_t> unicode_to_cp437(char32_t c) {
  const ReverseTable& reverse = reverse_table();
  const auto it =
      std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, uint8_t>{c, 0});
  if (it == reverse.end() || it->first != c) return std::nullopt;
  return it->second;
}

}  // namespace marquee::authoring
