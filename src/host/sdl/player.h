// The real-time host: plays a presentation in a window with sound, takes
// the keyboard, and leaves the closing line on the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/presentation.h"

namespace marquee::sdl_host {

// A presentation to start in place of the one playing, in the same window
// and with the same sound device.
struct Reload {
  std::unique_ptr<PresentationData> data;  // none: keep playing
  int64_t changed_ns = 0;                  // steady clock at the change it was made from
  // What it was built from, named in the line that says it plays.
  std::string source;
};

// Where new presentations come from while the show plays (a show's sources
// rebuilt as they are saved).
class ReloadSource {
 public:
  virtual ~ReloadSource() = default;
  // Asked once a frame on the player's thread, so it must return at once.
  virtual Reload poll() = 0;
};

struct PlayerOptions {
  std::string program_name = "marquee";  // in front of every message
  std::string title = "Marquee";         // the window's
  // With a source, each presentation it gives stops the running show where
  // it is and starts the new one from its beginning: a fresh machine and
  // clock, the window, the sound device and the keyboard kept.
  ReloadSource* reload = nullptr;
};

// Plays the show until its own end, the window's closing or SIGINT, SIGTERM
// or SIGHUP. Returns the process exit code: the program's own (0) at the
// show's end, after writing the closing line and the program's output to
// stdout; 0 when the window was closed; 128 + the signal's number after a
// signal; 1 when no window can be opened. A lost display connection ends
// the process with status 1 after one line on stderr.
int run_player(PresentationData& data, const PlayerOptions& options);

}  // namespace marquee::sdl_host
