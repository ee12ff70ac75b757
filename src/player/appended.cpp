#include "player/appended.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/presentation_codec.h"

namespace marquee::player {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A presentation larger than this is not one this program could play; the
// bound keeps a damaged trailer from asking for a huge allocation.
constexpr uint64_t k_max_presentation_bytes = 16u << 20;

bool read_at(std::FILE* f, uint64_t offset, void* out, size_t n) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f) == n;
}

}  // namespace

Appended load_appended_presentation(const std::string& path, PresentationData& data,
                                    std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return Appended::none;
  const off_t end = ftello(f.get());
  if (end < static_cast<off_t>(k_trailer_bytes)) return Appended::none;
  const auto size = static_cast<uint64_t>(end);

  uint8_t trailer[k_trailer_bytes];
  if (!read_at(f.get(), size - k_trailer_bytes, trailer, sizeof trailer)) return Appended::none;
  if (std::memcmp(trailer, k_trailer_magic, sizeof k_trailer_magic) != 0) return Appended::none;
  uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | trailer[8 + i];

  const uint64_t limit = size - k_trailer_bytes;
  if (offset >= limit) {
    error = "the player trailer of " + path + " points at offset " + std::to_string(offset) +
            ", past the appended presentation (the file has " + std::to_string(limit) +
            " bytes before its trailer); the file is damaged: build the player again";
    return Appended::invalid;
  }
  const uint64_t length = limit - offset;
  if (length > k_max_presentation_bytes) {
    error = "the presentation appended to " + path + " would be " + std::to_string(length) +
            " bytes long, more than any presentation file; the file is damaged: build the player "
            "again";
    return Appended::invalid;
  }
  std::vector<uint8_t> bytes(length);
  if (!read_at(f.get(), offset, bytes.data(), bytes.size())) {
    error = "cannot read the presentation appended to " + path;
    return Appended::invalid;
  }
  std::string reason;
  if (!decode_presentation(bytes, data, reason)) {
    error = "the presentation appended to " + path + " is invalid: " + reason;
    return Appended::invalid;
  }
  return Appended::loaded;
}

}  // namespace marquee::player
