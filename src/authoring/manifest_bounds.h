// show.toml's size and shape, checked before the TOML parser sees it. The
// parser follows a dotted key's parts and nested arrays and inline tables
// by recursion, so a key of tens of thousands of parts would run it out of
// stack; no real manifest comes near these limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "authoring/diagnostics.h"

namespace marquee::authoring {

// A manifest holds a few dozen keys; 64 KiB leaves room for long comments.
inline constexpr std::size_t k_manifest_max_bytes = 64 * 1024;
// show.toml's own keys have one part ([scroll] font_code = ...), or two
// written dotted (scroll.font_code = ...).
inline constexpr int k_manifest_max_key_parts = 16;
// Arrays and inline tables inside one another: glyph_colours nests two.
inline constexpr int k_manifest_max_depth = 16;

// False with one error when text is larger than k_manifest_max_bytes (for
// the whole file), or holds a key of more parts or values nested deeper
// than the limits (at the key's or the bracket's line and column, counted
// as the TOML reader counts them: lines at LF, columns in characters).
// Comments and strings are skipped, so what they hold never counts.
bool check_manifest_bounds(const std::string& path, std::string_view text, Diagnostics& diag);

}  // namespace marquee::authoring
