// SHA-256 (FIPS 180-4): the studio names each version of a file by the
// digest of its bytes, so that a page that read an older version is told
// so whatever the file's time stamps say.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace marquee::studio {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace marquee::studio
