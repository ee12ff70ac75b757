#include <cstdio>

#include "commands.h"

namespace marquee::tool {

int fonts_command(const Args&) {
  std::fprintf(stderr, "marquee-tool: 'fonts' is not available in this build yet\n");
  return 1;
}

}  // namespace marquee::tool
