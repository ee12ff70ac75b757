#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "sources.h"

#ifdef MARQUEE_HAVE_SDL
#include "host/sdl/player.h"
#endif

namespace marquee::tool {

namespace {

constexpr const char* k_play_help =
    "usage: marquee-tool play FILE.mqp\n"
    "       marquee-tool play DIR\n\n"
    "Plays a presentation file, or the show folder DIR as 'marquee-tool build' would\n"
    "make it, in a window with sound, exactly as a player built from it would: any key\n"
    "ends the show, and its closing line is then written to the terminal.\n"
    "F11 or Alt+Enter switches between the window and full screen.\n\n"
    "Exit codes: 0 the show ended or the window was closed, 1 no window could be opened\n"
    "(use 'marquee-tool render' to run a show without a display), 2 bad usage or an\n"
    "invalid presentation file or show folder, 130 or 143 after Ctrl+C or SIGTERM.\n";

int play(const std::string& input) {
  auto data = std::make_unique<PresentationData>();
  if (const int status = load_source(input, *data, false); status != 0) return status;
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

}  // namespace

Command add_play_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "play", "play a presentation file or show folder in a window with sound", k_play_help);
  auto inputs = std::make_shared<std::vector<std::string>>();
  command->add_option("SOURCE", *inputs);
  return {command, [command, inputs] {
            if (const int status = refuse_extras(*command, "play takes one presentation file"))
              return status;
            if (inputs->empty())
              return usage_error(
                  "play needs a presentation file: marquee-tool play FILE.mqp (to see the "
                  "built-in show, run marquee, or write it with 'marquee-tool builtin "
                  "FILE.mqp')");
            if (inputs->size() > 1)
              return usage_error("play takes one presentation file, got '" + (*inputs)[0] +
                                 "' and '" + (*inputs)[1] + "'");
            return play((*inputs)[0]);
          }};
}

}  // namespace marquee::tool
