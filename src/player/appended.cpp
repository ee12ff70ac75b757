#include "player/appended.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/presentation_codec.h"
#include "files/read_file.h"

namespace marquee::player {

namespace {

constexpr const char* k_own_executable = "/proc/self/exe";

bool read_at(int fd, uint64_t offset, void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string running_program_file() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(k_own_executable, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(k_own_executable);
}

Appended load_appended_presentation(const std::string& path, PresentationData& data,
                                    std::string& error, const std::string& shown_as) {
  const std::string& name = shown_as.empty() ? path : shown_as;
  uint64_t size = 0;
  std::string ignored;
  const Descriptor fd(open_regular_file(path, size, ignored));
  if (fd.get() < 0 || size < k_trailer_bytes) return Appended::none;

  uint8_t trailer[k_trailer_bytes];
  if (!read_at(fd.get(), size - k_trailer_bytes, trailer, sizeof trailer)) return Appended::none;
  if (std::memcmp(trailer, k_trailer_magic, sizeof k_trailer_magic) != 0) return Appended::none;
  uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | trailer[8 + i];

  const uint64_t limit = size - k_trailer_bytes;
  if (offset >= limit) {
    error = "the player trailer of " + name + " points at offset " + std::to_string(offset) +
            ", past the appended presentation (the file has " + std::to_string(limit) +
            " bytes before its trailer); the file is damaged: build the player again";
    return Appended::invalid;
  }
  // A presentation file has a largest size: a trailer cannot ask for more.
  const uint64_t length = limit - offset;
  if (length > k_presentation_max_file_bytes) {
    error = "the presentation appended to " + name +
            " is invalid: not a presentation file: it would be " + std::to_string(length) +
            " bytes long, more than the " + std::to_string(k_presentation_max_file_bytes) +
            " a presentation file can have; the file is damaged: build the player again";
    return Appended::invalid;
  }
  std::vector<uint8_t> bytes(length);
  if (!read_at(fd.get(), offset, bytes.data(), bytes.size())) {
    error = "cannot read the presentation appended to " + name;
    return Appended::invalid;
  }
  std::string reason;
  if (!decode_presentation(bytes, data, reason)) {
    error = "the presentation appended to " + name + " is invalid: " + reason;
    return Appended::invalid;
  }
  return Appended::loaded;
}

}  // namespace marquee::player
