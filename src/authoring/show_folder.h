// A show folder into a presentation: show.toml and the files it names, or
// the files of the usual layout where it names none, over the built-in
// presentation's values. The folder's checks run as it is built.
#pragma once

#include <cstdint>
#include <string>

#include "authoring/diagnostics.h"
#include "authoring/manifest.h"
#include "core/presentation.h"

namespace marquee::authoring {

// The largest each file of a folder can be, checked before it is read: far
// more than a show can hold (7,000 bytes of script, 2,491 notes, a
// 320x200 picture), and little memory. show.toml's limits are in
// manifest_bounds.h.
inline constexpr uint64_t k_text_source_max_bytes = 1024 * 1024;  // script, tune, gradients, glyphs
inline constexpr uint64_t k_image_source_max_bytes = 16 * 1024 * 1024;  // picture, font sheets

// Reads the show.toml of the folder dir, which must be a file inside the
// folder once symbolic links are resolved. False when an error was
// reported (a missing show.toml is one).
bool read_folder_manifest(const std::string& dir, Manifest& out, Diagnostics& diag);
// The bytes of DIR/show.toml, read only when it is a file inside the folder
// once links are resolved and no larger than a show.toml can be.
bool read_folder_manifest_bytes(const std::string& dir, std::vector<uint8_t>& text,
                                Diagnostics& diag);

// Builds the folder at dir into data and reports every error and warning.
// False when an error was reported (data is then not to be used).
bool build_show_folder(const std::string& dir, PresentationData& data, Diagnostics& diag);

// Fills the fields derived from font_code, double_height and step_pixels as
// the show computes them: top_margin, glyph_rows and row_words.
void update_derived_fields(PresentationData& data);

}  // namespace marquee::authoring
