// A standalone player: a copy of marquee with a presentation file appended
// and a 16-byte trailer, "MQPTRAIL" and the file's offset as a 64-bit
// little-endian number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee::player {

inline constexpr char k_trailer_magic[8] = {'M', 'Q', 'P', 'T', 'R', 'A', 'I', 'L'};
inline constexpr uint32_t k_trailer_bytes = 16;

// What the last bytes of a file say about a presentation appended to it.
enum class Trailer {
  none,       // no trailer
  found,      // the presentation is bytes [offset, offset + length)
  past_end,   // the offset is at or past the trailer: no presentation
  too_large,  // more bytes before the trailer than a presentation can have
};

struct AppendedPlace {
  Trailer trailer = Trailer::none;
  uint64_t offset = 0;  // where the presentation starts (all but none)
  uint64_t length = 0;  // its bytes up to the trailer (found, too_large)
};

// Where the presentation appended to a file of file_bytes bytes is, from
// tail, the file's last k_trailer_bytes bytes (anything else is no trailer).
AppendedPlace find_appended(uint64_t file_bytes, std::span<const uint8_t> tail);

// Appends presentation and its trailer to program. A program that already
// carries a presentation gives it up first: a player carries one
// presentation and one trailer.
void append_presentation(std::vector<uint8_t>& program, std::span<const uint8_t> presentation);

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
