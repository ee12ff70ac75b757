// The built-in presentation file, embedded at build time.
#pragma once

#include <cstdint>
#include <span>

namespace marquee {

std::span<const uint8_t> builtin_presentation_file();

}  // namespace marquee
