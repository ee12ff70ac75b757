#include "files/read_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/presentation_codec.h"

namespace marquee {

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno) + "; check the path";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

bool read_presentation_file(const std::string& path, PresentationData& data, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, bytes, error)) return false;
  if (!decode_presentation(bytes, data, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace marquee
