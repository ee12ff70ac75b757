#include "authoring/html_page.h"

namespace marquee::authoring {

bool have_web_player() { return false; }

bool make_html_page(std::span<const uint8_t>, std::string&, std::string& error) {
  error =
      "this marquee-tool was built without the web player; install emscripten "
      "(scripts/install-deps.sh) and rebuild";
  return false;
}

}  // namespace marquee::authoring
