// A standalone player: a copy of marquee with a presentation file appended
// and a 16-byte trailer, "MQPTRAIL" and the file's offset as a 64-bit
// little-endian number.
#pragma once

#include <cstdint>
#include <string>

#include "core/presentation.h"

namespace marquee::player {

inline constexpr char k_trailer_magic[8] = {'M', 'Q', 'P', 'T', 'R', 'A', 'I', 'L'};
inline constexpr uint32_t k_trailer_bytes = 16;

enum class Appended {
  none,     // no trailer: the program plays its built-in presentation
  loaded,   // data holds the appended presentation
  invalid,  // a trailer whose presentation cannot be used; error says why
};

// Looks for an appended presentation at the end of the file at path (the
// program's own executable). Reads only the trailer and the presentation,
// never more than one presentation file's bytes. Messages call the file
// shown_as when it is given (the name the user knows), otherwise path.
Appended load_appended_presentation(const std::string& path, PresentationData& data,
                                    std::string& error, const std::string& shown_as = {});

// The file this program runs from, as the user would find it: where
// /proc/self/exe leads, or that path itself when it cannot be read.
std::string running_program_file();

}  // namespace marquee::player
