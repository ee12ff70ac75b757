// Test helper: the web page of a presentation file, as build --html makes
// it.
//   make_web_page SHOW.mqp OUT.html
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/html_page.h"
#include "files/atomic_file.h"
#include "files/read_file.h"

// Exits with 2 for a wrong argument count or an unreadable show, and with 1 when the page cannot
// be made or written; the output is written only once the whole page is in memory.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_web_page SHOW.mqp OUT.html\n");
    return 2;
  }
  std::vector<uint8_t> show;
  std::string html, error;
  if (!marquee::read_whole_file(argv[1], show, error)) {
    std::fprintf(stderr, "make_web_page: %s\n", error.c_str());
    return 2;
  }
  if (!marquee::authoring::make_html_page(show, html, error)) {
    std::fprintf(stderr, "make_web_page: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // A view into html, not a copy, so html must stay alive and unchanged until the write returns.
  const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(html.data()), html.size()};
  if (!marquee::write_file_atomically(argv[2], bytes, error)) {
    std::fprintf(stderr, "make_web_page: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
