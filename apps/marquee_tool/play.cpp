#include <cstdio>

#include "commands.h"

namespace marquee::tool {

int play_command(const Args&) {
  std::fprintf(stderr, "marquee-tool: 'play' is not available in this build yet\n");
  return 1;
}

}  // namespace marquee::tool
