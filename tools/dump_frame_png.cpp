// Developer tool: one frame of a render dump, or a picture file, as a PNG.
//   dump_frame_png DUMP FRAME OUT.png [WIDTH HEIGHT]
//   dump_frame_png --picture PICTURE.bin OUT.png [WIDTH HEIGHT]
// WIDTH HEIGHT scale the image by nearest neighbour (640 480 gives the 4:3
// shape a monitor shows a 320x200 frame in).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/presentation_codec.h"
#include "export/png_image.h"
#include "files/read_file.h"
#include "hw/frame.h"

using namespace marquee;

namespace {

constexpr const char* k_usage =
    "usage: dump_frame_png DUMP FRAME OUT.png [WIDTH HEIGHT]\n"
    "       dump_frame_png --picture PICTURE.bin OUT.png [WIDTH HEIGHT]\n";

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

bool parse_u32(const char* text, uint32_t& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != 0 || v > 100000) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "dump_frame_png: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fputs(k_usage, stderr);
    return 2;
  }
  uint32_t width = 0, height = 0;
  if (argc == 6 &&
      (!parse_u32(argv[4], width) || !parse_u32(argv[5], height) || width == 0 || height == 0)) {
    std::fputs(k_usage, stderr);
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!files::read_whole_file(argv[std::strcmp(argv[1], "--picture") == 0 ? 2 : 1], bytes, error))
    return fail(error);

  auto shown = std::make_unique<hw::Frame>();
  if (std::strcmp(argv[1], "--picture") == 0) {
    // A picture is laid out as a mode 13h frame body: palette, then pixels.
    if (bytes.size() != hw::frame_body_bytes(hw::k_mode_graphics))
      return fail(std::string(argv[2]) + ": a picture is 64,768 bytes");
    hw::read_frame_body(hw::k_mode_graphics, false, 0, 0, bytes.data(), *shown);
  } else {
    uint32_t frame = 0;
    if (!parse_u32(argv[2], frame)) {
      std::fputs(k_usage, stderr);
      return 2;
    }
    size_t at = 0;
    bool found = false;
    while (at + 24 <= bytes.size()) {
      const uint8_t* r = bytes.data() + at;
      if (std::memcmp(r, "MQFR", 4) != 0) return fail(std::string(argv[1]) + ": not a frame dump");
      const uint32_t body = le32(r + 20);
      const uint8_t mode = r[16];
      if (body != hw::frame_body_bytes(mode) || at + 24 + body > bytes.size())
        return fail(std::string(argv[1]) + ": damaged record at byte " + std::to_string(at));
      if (le32(r + 4) == frame) {
        const uint64_t t_units = le32(r + 8) | uint64_t{le32(r + 12)} << 32;
        hw::read_frame_body(mode, (r[17] & 1) != 0, frame, t_units, r + 24, *shown);
        found = true;
        break;
      }
      at += 24 + body;
    }
    if (!found) return fail(std::string(argv[1]) + ": holds no frame " + std::to_string(frame));
  }
  exports::RgbImage image;
  exports::frame_to_rgb(*shown, image);
  if (width != 0) image = exports::scale_nearest(image, width, height);
  if (!exports::write_png_file(argv[3], image, error)) return fail(error);
  return 0;
}
