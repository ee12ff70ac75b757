#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"

#ifdef MARQUEE_HAVE_SDL
#include "host/sdl/player.h"
#endif

namespace marquee::tool {

namespace {

constexpr const char* k_play_help =
    "usage: marquee-tool play FILE.mqp\n\n"
    "Plays a presentation file in a window with sound, exactly as a player built from it\n"
    "would: any key ends the show, and its closing line is then written to the terminal.\n"
    "F11 or Alt+Enter switches between the window and full screen.\n\n"
    "Exit codes: 0 the show ended or the window was closed, 1 no window could be opened\n"
    "(use 'marquee-tool render' to run a show without a display), 2 bad usage or an\n"
    "invalid presentation file, 130 or 143 after Ctrl+C or SIGTERM.\n";

}  // namespace

int play_command(const Args& args) {
  std::string input;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(k_play_help, stdout);
      return 0;
    }
    if (!a.empty() && a[0] == '-')
      return usage_error("unknown option '" + a + "'; see 'marquee-tool play --help'");
    if (!input.empty())
      return usage_error("play takes one presentation file, got '" + input + "' and '" + a + "'");
    input = a;
  }
  if (input.empty())
    return usage_error(
        "play needs a presentation file: marquee-tool play FILE.mqp (to see the built-in show, "
        "run marquee, or write it with 'marquee-tool builtin FILE.mqp')");

  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (!read_presentation_file(input, *data, error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 2;
  }
#ifdef MARQUEE_HAVE_SDL
  sdl_host::PlayerOptions options;
  options.program_name = "marquee-tool";
  options.title = "Marquee - " + std::filesystem::path(input).filename().string();
  return sdl_host::run_player(*data, options);
#else
  std::fprintf(stderr,
               "marquee-tool: this build cannot open windows (SDL2 was not found when it was "
               "built); install libsdl2-dev and build again, or run the show headless with "
               "'marquee-tool render %s'\n",
               input.c_str());
  return 1;
#endif
}

}  // namespace marquee::tool
