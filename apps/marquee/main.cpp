// marquee: plays the presentation it carries in a window with sound. It
// takes no options and ignores its arguments, like the program it plays.
#include "core/builtin_presentation.h"
#include "host/sdl/standalone.h"

int main() {
  return marquee::sdl_host::run_standalone_player(marquee::builtin_presentation_file());
}
