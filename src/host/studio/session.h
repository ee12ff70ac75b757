// One studio on one show folder: its token, its lock, the browser it
// opens, the server and the watch on the folder, until Ctrl+C.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/studio/studio.h"

namespace marquee::studio {

struct SessionOptions {
  std::string dir;  // a show folder
  int port = 0;     // 0: a free one
  bool open_browser = true;
  std::span<const uint8_t> page;  // the studio page, its token placeholder in it
  Hooks hooks;
};

// Runs the studio: prints "marquee-tool: studio at URL" on standard output
// and serves until SIGINT, SIGTERM or SIGHUP. Returns the exit code: 0 when
// it was stopped, 1 when it could not start (another studio has the
// folder, the port is taken).
int run_session(const SessionOptions& options);

// 32 hexadecimal digits from the kernel's random source; false with error
// when it has none.
bool make_token(std::string& token, std::string& error);

}  // namespace marquee::studio
