// The marquee program: the presentation appended to its own executable, or
// the built-in one, played in a window.
#pragma once

#include <cstdint>
#include <span>

namespace marquee::sdl_host {

// Plays the presentation appended to /proc/self/exe when there is one,
// builtin otherwise. Returns the process exit code; a damaged appended
// presentation gives one line on stderr and 1.
int run_standalone_player(std::span<const uint8_t> builtin);

}  // namespace marquee::sdl_host
