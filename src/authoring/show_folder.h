// A show folder into a presentation: show.toml and the files it names, or
// the files of the usual layout where it names none, over the built-in
// presentation's values. The folder's checks run as it is built.
#pragma once

#include <string>

#include "authoring/diagnostics.h"
#include "core/presentation.h"

namespace marquee::authoring {

// True when this build has the importers and text readers that show
// folders need.
bool have_show_folders();

// Builds the folder at dir into data and reports every error and warning.
// False when an error was reported (data is then not to be used).
bool build_show_folder(const std::string& dir, PresentationData& data, Diagnostics& diag);

// Fills the fields derived from font_code, double_height and step_pixels as
// the show computes them: top_margin, glyph_rows and row_words.
void update_derived_fields(PresentationData& data);

}  // namespace marquee::authoring
