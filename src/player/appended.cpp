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

// pread may deliver less than asked, so the loop continues where it stopped; reaching the end of
// the file before n bytes is a failure.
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
  // Closes the file on each return of the loader; a negative fd from a failed open is skipped.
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

AppendedPlace find_appended(uint64_t file_bytes, std::span<const uint8_t> tail) {
  AppendedPlace place;
  if (file_bytes < k_trailer_bytes || tail.size() != k_trailer_bytes ||
      std::memcmp(tail.data(), k_trailer_magic, sizeof k_trailer_magic) != 0)
    return place;
  for (int i = 7; i >= 0; --i) place.offset = (place.offset << 8) | tail[8 + i];
  const uint64_t limit = file_bytes - k_trailer_bytes;
  if (place.offset >= limit) {
    place.trailer = Trailer::past_end;
    return place;
  }
  place.length = limit - place.offset;
  // A presentation file has a largest size: a trailer cannot ask for more.
  place.trailer =
      place.length > k_presentation_max_file_bytes ? Trailer::too_large : Trailer::found;
  return place;
}

void append_presentation(std::vector<uint8_t>& program, std::span<const uint8_t> presentation) {
  if (program.size() >= k_trailer_bytes) {
    const AppendedPlace place =
        find_appended(program.size(), std::span(program).subspan(program.size() - k_trailer_bytes));
    // Only the bytes before the trailer can be a presentation to drop.
    if (place.trailer == Trailer::found || place.trailer == Trailer::too_large)
      program.resize(place.offset);
    else if (place.trailer == Trailer::past_end && place.offset == program.size() - k_trailer_bytes)
      program.resize(place.offset);
  }
  const uint64_t offset = program.size();
  program.insert(program.end(), presentation.begin(), presentation.end());
  program.insert(program.end(), k_trailer_magic, k_trailer_magic + sizeof k_trailer_magic);
  for (int i = 0; i < 8; ++i) program.push_back(static_cast<uint8_t>(offset >> (8 * i)));
}

std::string running_program_file() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink(k_own_executable, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(k_own_executable);
}

Appended load_appended_presentation(const std::string& path, PresentationData& data,
                                    std::string& error, const std::string& shown_as) {
  const std::string& name = shown_as.empty() ? path : shown_as;
  uint64_t size = 0;
  std::string ignored;
  const Descriptor fd(files::open_regular_file(path, size, ignored));
  if (fd.get() < 0 || size < k_trailer_bytes) return Appended::none;

  uint8_t trailer[k_trailer_bytes];
  if (!read_at(fd.get(), size - k_trailer_bytes, trailer, sizeof trailer)) return Appended::none;
  const AppendedPlace place = find_appended(size, trailer);
  if (place.trailer == Trailer::none) return Appended::none;
  const uint64_t offset = place.offset, length = place.length;
  if (place.trailer == Trailer::past_end) {
    error = "the player trailer of " + name + " points at offset " + std::to_string(offset) +
            ", past the appended presentation (the file has " +
            std::to_string(size - k_trailer_bytes) +
            " bytes before its trailer); the file is damaged: build the player again";
    return Appended::invalid;
  }
  if (place.trailer == Trailer::too_large) {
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
