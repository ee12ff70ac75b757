// What the commands take in: a presentation file, a standalone player (a
// copy of marquee with a presentation appended) or a show folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "core/presentation.h"

namespace marquee::tool {

enum class SourceKind { presentation, player, folder };

// The bytes of the presentation file that path holds: the whole file, or
// for a standalone player the presentation before its trailer. False with a
// message naming the file when it cannot be read or its trailer is damaged.
bool read_presentation_bytes(const std::string& path, std::vector<uint8_t>& bytes, SourceKind& kind,
                             uint64_t& offset, std::string& error);

// Prints each diagnostic on standard error, one line each.
void print_diagnostics(const authoring::Diagnostics& diag);

// Reads path into data: a show folder is built (its diagnostics printed),
// a presentation file or standalone player decoded. Returns 0, or the exit
// code for what went wrong (2: invalid or unreadable input; also for
// warnings when werror).
int load_source(const std::string& path, PresentationData& data, bool werror);

// Checks a show folder, presentation file or standalone player: every
// diagnostic goes to diag (one that cannot be read is an error there), and
// data holds the presentation when there is no error.
void check_source(const std::string& source, PresentationData& data, authoring::Diagnostics& diag);
// 2 when diag holds errors, or warnings and werror; otherwise 0.
int diagnostics_status(const authoring::Diagnostics& diag, bool werror);

}  // namespace marquee::tool
