#include "host/sdl/standalone.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/metadata.h"
#include "core/presentation_codec.h"
#include "files/printable.h"
#include "host/sdl/player.h"
#include "player/appended.h"

namespace marquee::sdl_host {

int run_standalone_player(std::span<const uint8_t> builtin) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  // The file is read through /proc/self/exe, which stays the running
  // program even if its path is replaced; messages name the path.
  switch (player::load_appended_presentation("/proc/self/exe", *data, error,
                                             player::running_program_file())) {
    case player::Appended::loaded: break;
    case player::Appended::invalid:
      std::fprintf(stderr, "marquee: %s\n", files::printable(error).c_str());
      return 1;
    case player::Appended::none:
      if (!decode_presentation(builtin, *data, error)) {
        std::fprintf(stderr, "marquee: the built-in presentation is damaged: %s\n", error.c_str());
        return 1;
      }
      break;
  }
  // The window bears the show's name when it has one.
  PlayerOptions options;
  if (std::string caption = show_caption(data->metadata); !caption.empty()) options.title = caption;
  return run_player(*data, options);
}

}  // namespace marquee::sdl_host
