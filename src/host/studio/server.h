// The studio's HTTP server on the loopback interface: its page and its API
// for requests that carry the token, come to the loopback address with its
// port and from no other site; anything else is refused unread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/studio/studio.h"

namespace marquee::studio {

// The one place in the page where its token goes.
inline constexpr std::string_view k_token_placeholder = "__MARQUEE_STUDIO_TOKEN__";

class Server {
 public:
  // page: the studio page, its token placeholder still in it.
  Server(Studio& studio, std::string token, std::span<const uint8_t> page);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 at port (0: a free one); false with error.
  bool bind(int port, std::string& error);
  int port() const { return port_; }
  // Answers requests until stop().
  void serve();
  // Safe from any thread, once running() is true: before serve() has
  // begun, the library's stop does nothing and serve() would go on.
  void stop();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace marquee::studio
