// What the commands take in: a presentation file, a standalone player (a
// copy of marquee with a presentation appended), a web page that 'build
// --html' wrote, a DOS program that 'build --dos' wrote, or a show folder
// (or its show.toml).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "authoring/dos_program.h"
#include "core/presentation.h"

namespace marquee::tool {

enum class SourceKind { presentation, player, page, dos_program, folder };

// The show folder a source names: the folder itself, or the folder of a
// show.toml given in its place. Empty when the source is no folder.
std::string show_folder_of(const std::string& source);

// The files a build of the show folder dir reads: show.toml, the files it
// names (and where their symbolic links lead) and the usual files that
// are there.
std::vector<std::string> show_folder_inputs(const std::string& dir);

// The bytes of the presentation file that path holds: the whole file, for
// a standalone player the presentation before its trailer, for a web page
// or a DOS program the presentation it carries (and for a DOS program, its
// parts into dos_parts when given). False with a message naming the file
// when it cannot be read, is larger than any of them can be, or a player's
// trailer or a page's or DOS program's presentation is damaged.
bool read_presentation_bytes(const std::string& path, std::vector<uint8_t>& bytes, SourceKind& kind,
                             uint64_t& offset, std::string& error,
                             authoring::DosProgramParts* dos_parts = nullptr);

// Prints each diagnostic on standard error, one line each.
void print_diagnostics(const authoring::Diagnostics& diag);

// Reads path into data: a show folder is built (its diagnostics printed),
// a presentation file, standalone player, web page or DOS program decoded. Returns 0,
// or the exit code for what went wrong (2: invalid or unreadable input;
// also for warnings when werror).
int load_source(const std::string& path, PresentationData& data, bool werror);

// Checks a show folder, presentation file, standalone player, web page or
// DOS program: every diagnostic goes to diag (one that cannot be read is an
// error there), and data holds the presentation when there is no error.
void check_source(const std::string& source, PresentationData& data, authoring::Diagnostics& diag);
// 2 when diag holds errors, or warnings and werror; otherwise 0.
int diagnostics_status(const authoring::Diagnostics& diag, bool werror);

}  // namespace marquee::tool
