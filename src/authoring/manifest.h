// show.toml, the manifest of a show folder. Every key is optional; each
// value read keeps the line and column it came from, so that the checks and
// the builder can point at it. Unknown keys, wrong types and values wider
// than their field are errors at their line and column.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/check.h"
#include "authoring/diagnostics.h"

namespace marquee::authoring {

template <typename T>
struct Located {
  T value{};
  SourcePosition where;
};

template <typename T>
using Key = std::optional<Located<T>>;

struct ManifestCycle {
  Located<uint8_t> slot;  // its place in the list unless `slot` is given
  Located<uint8_t> first, last;
  Located<uint8_t> speed, mode, counter;  // 0, 0 (down) and 0 when left out
  SourcePosition where;                   // the [[cycle]] header
  std::set<std::string> unread;           // its keys whose value an error refused
};

struct Manifest {
  std::string path;     // show.toml as diagnostics name it
  bool parsed = false;  // the text was TOML (the keys may still hold errors)
  // The keys whose value an error refused, as messages name them ("[band]
  // top"), a table that is no table as "[band]", and "[[cycle]]" when a
  // [[cycle]] was left out. What depends on them is not checked.
  std::set<std::string> unread;
  // Whether the key named so (or the whole of its table) was refused.
  bool unread_key(const std::string& name) const;

  // [show]
  Key<uint8_t> startup_effect, opening_transition, closing_transition;
  Key<std::string> closing_line;  // UTF-8, up to 64 characters
  // UTF-8 with no control characters, at most k_metadata_bytes with the NUL
  // between them; checked as they are read.
  Key<std::string> title, author;

  // [picture]
  Key<std::string> picture_file;
  std::vector<Located<std::array<uint8_t, 4>>> palette_overrides;  // entry, r, g, b

  // [[cycle]]
  std::vector<ManifestCycle> cycles;

  // [band]
  Key<uint16_t> band_row, band_top, band_bottom, band_left, band_right;
  Key<uint8_t> band_motion;

  // [scroll]
  Key<std::string> script, gradients;
  Key<bool> end_mark;
  Key<uint16_t> step_pixels;
  Key<int16_t> pixels_since_glyph;
  Key<uint8_t> font_code, double_height;
  Key<std::vector<uint8_t>> glyph_colours;       // 1 or 256 colours
  Key<std::vector<uint16_t>> protected_colours;  // up to 8

  // [tune]
  Key<std::string> tune_file;

  // [fonts]
  std::array<Key<std::string>, 5> fonts;

  // Where the value that sets a record field was written, for the checks;
  // the file alone when the manifest does not set it.
  FieldPlace place_of(Field field, int index) const;
};

// Reads show.toml's text. False when an error was reported; what could be
// read is kept either way.
bool read_manifest(const std::string& path, std::string_view text, Manifest& out,
                   Diagnostics& diag);

// A path the manifest names, as a path inside dir: it must be relative and
// stay inside the folder once symlinks are resolved. False with an error at
// the key's position otherwise.
bool resolve_manifest_path(const std::string& dir, const Located<std::string>& name,
                           std::string& path, Diagnostics& diag);

}  // namespace marquee::authoring
