// The studio as 'marquee-tool studio' runs it, with a page of the test's
// own in place of the web build's, so that the server can be tried from
// outside where the web player has not been built:
//   studio_rig DIR PAGE.html [PORT [--browser]]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "authoring/pictures/picture_convert.h"
#include "authoring/pictures/picture_import.h"
#include "files/read_file.h"
#include "host/studio/session.h"

int main(int argc, char** argv) {
  using namespace marquee;
  if (argc < 3 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--browser")) {
    std::fprintf(stderr, "usage: studio_rig DIR PAGE.html [PORT [--browser]]\n");
    return 2;
  }
  std::vector<uint8_t> page;
  std::string error;
  if (!files::read_whole_file(argv[2], page, error)) {
    std::fprintf(stderr, "studio_rig: %s\n", error.c_str());
    return 2;
  }
  studio::SessionOptions options;
  options.dir = argv[1];
  options.port = argc >= 4 ? std::atoi(argv[3]) : 0;
  options.open_browser = argc == 5;
  options.page = page;
  options.hooks.convert_picture = [](std::span<const uint8_t> image, std::vector<uint8_t>& png,
                                     std::string& message) {
    auto picture = std::make_unique<Picture>();
    return authoring::convert_picture("the dropped image", image, authoring::ConvertOptions{},
                                      *picture, message) &&
           authoring::encode_picture_png(*picture, {}, png, message);
  };
  return studio::run_session(options);
}
