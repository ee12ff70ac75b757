#include <cstdio>

#include "commands.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/atomic_file.h"

namespace marquee::tool {

int builtin_command(const Args& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf(
        "usage: marquee-tool builtin FILE.mqp\n\n"
        "Writes the presentation that marquee plays by default to FILE.mqp, as a starting\n"
        "point for your own show or to render it with 'marquee-tool render FILE.mqp'.\n");
    return 0;
  }
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    return usage_error("builtin needs exactly one output file: marquee-tool builtin FILE.mqp");
  std::string error;
  if (!write_file_atomically(args[0], builtin_presentation_file(), error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace marquee::tool
