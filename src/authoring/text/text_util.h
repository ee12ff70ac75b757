// Small pieces shared by the text readers and writers: UTF-8 in both
// directions, and numbers as the line-based formats write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hw/code_page_437.h"

namespace marquee::authoring {

using hw::append_utf8;
using hw::decode_utf8;
using hw::Utf8Char;

// s in double quotes as both TOML and JSON read it: '"' and '\\' escaped,
// control characters (C0, DEL and C1) as \uXXXX, each byte that is not
// UTF-8 as \uFFFD, other UTF-8 kept as it is.
std::string quoted_string(std::string_view s);

// "U+00E9" for a code point.
std::string code_point_name(char32_t c);

// A whole token as an unsigned number: decimal, or hexadecimal after 0x.
// False for anything else or a value above max.
bool parse_number(std::string_view token, uint32_t max, uint32_t& value);

// "1,234" for 1234, as the messages write counts.
std::string with_commas(uint64_t n);

}  // namespace marquee::authoring
