// What a presentation holds, in words for a person and as JSON for scripts:
// its title and author, the settings by name, the cycle slots in use, the band, the fonts the
// script selects, the script's length and first words, the tune's note
// count and playing time, and the closing line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee::authoring {

struct PresentationInfo {
  std::string file;           // the file as given
  std::string kind;           // "presentation" or "standalone player"
  uint64_t offset_bytes = 0;  // where the presentation starts in the file
};

std::string describe_presentation(const PresentationData& data, const PresentationInfo& about);
std::string describe_presentation_json(const PresentationData& data, const PresentationInfo& about);

// The Debian packages that the marquee program needs at run time, as a
// standalone player's receiver installs them.
const std::vector<std::string>& player_runtime_packages();

// Bytes of code page 437 as UTF-8 (the printable ASCII range as it is).
std::string cp437_text(const uint8_t* bytes, std::size_t count);

}  // namespace marquee::authoring
