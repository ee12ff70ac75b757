// The real-time host: plays a presentation in a window with sound, takes
// the keyboard, and leaves the closing line on the terminal.
#pragma once

#include <string>

#include "core/presentation.h"

namespace marquee::sdl_host {

struct PlayerOptions {
  std::string program_name = "marquee";  // in front of every message
  std::string title = "Marquee";         // the window's
};

// Plays the show until its own end, the window's closing or SIGINT/SIGTERM.
// Returns the process exit code: the program's own (0) at the show's end,
// after writing the closing line and the program's output to stdout; 0 when
// the window was closed; 128 + the signal's number after a signal; 1 when
// no window can be opened.
int run_player(PresentationData& data, const PlayerOptions& options);

}  // namespace marquee::sdl_host
