// The player for the tests, built the same way as apps/marquee/main.cpp,
// for builds where apps/ does not build marquee.
#include "core/builtin.h"
#include "host/sdl/standalone.h"

int main() { return marquee::sdl_host::run_standalone_player(marquee::builtin_presentation_file()); }
