#include "files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/presentation_codec.h"

namespace marquee::files {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// On success the caller owns the descriptor and must close it; on failure -1 comes back and
// nothing stays open.
int open_regular_file(const std::string& path, uint64_t& size, std::string& error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot open: " + std::strerror(errno) + "; check the path";
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": is " + std::string(kind_of(st.st_mode)) + ", not a file; give a file";
    ::close(fd);
    return -1;
  }
  // The type is known now, so later reads may block as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

namespace {

// Reads what fd holds, at most max_bytes; a byte past them is too_large.
enum class ReadResult { ok, too_large, failed };

// For size 10 and max_bytes 100, the first read fills 10 bytes, the buffer grows to 100, the next
// read returns 0 and the buffer shrinks back to 10.
ReadResult read_up_to(int fd, uint64_t size, uint64_t max_bytes, std::vector<uint8_t>& bytes) {
  // st_size is where the reading starts; the file may still grow or shrink.
  bytes.resize(static_cast<size_t>(std::min(size, max_bytes)));
  size_t have = 0;
  for (;;) {
    // A full buffer must grow before the next read: asking for zero bytes would return 0 and pass
    // for the end of the file.
    if (have == bytes.size()) {
      if (bytes.size() >= max_bytes) break;
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(max_bytes, bytes.size() + 65536)));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::failed;
    if (n == 0) {
      bytes.resize(have);
      return ReadResult::ok;
    }
    have += static_cast<size_t>(n);
  }
  // Reached only with max_bytes already read. One more byte tells a file of exactly the limit from
  // a longer one.
  uint8_t more = 0;
  ssize_t n;
  while ((n = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
  }
  if (n < 0) return ReadResult::failed;
  return n == 0 ? ReadResult::ok : ReadResult::too_large;
}

// Opens, checks and reads path; too_large names the limit in error.
bool read_checked(const std::string& path, uint64_t max_bytes, const std::string& too_large,
                  std::vector<uint8_t>& bytes, std::string& error) {
  uint64_t size = 0;
  const int fd = open_regular_file(path, size, error);
  if (fd < 0) return false;
  ReadResult r = size > max_bytes ? ReadResult::too_large : read_up_to(fd, size, max_bytes, bytes);
  // close() may overwrite errno, which the read error message needs.
  const int saved = errno;
  ::close(fd);
  if (r == ReadResult::failed) error = path + ": read error: " + std::strerror(saved);
  if (r == ReadResult::too_large) error = path + ": " + too_large;
  return r == ReadResult::ok;
}

}  // namespace

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     uint64_t max_bytes, std::string_view what) {
  return read_checked(path, max_bytes,
                      "is larger than the " + grouped_digits(max_bytes) + " bytes " +
                          std::string(what) + " can be; check that it is the right file",
                      bytes, error);
}

bool read_presentation_file(const std::string& path, PresentationData& data, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_checked(path, k_presentation_max_file_bytes,
                    "not a presentation file: it is larger than the " +
                        grouped_digits(k_presentation_max_file_bytes) +
                        " bytes a presentation file can have; check the file name",
                    bytes, error))
    return false;
  if (!decode_presentation(bytes, data, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& path, std::string& error) {
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  fd_ = open_regular_file(path, size_, error);
  return fd_ >= 0;
}

bool InputFile::read_at(uint64_t offset, std::size_t count, std::vector<uint8_t>& bytes,
                        std::string& error) const {
  bytes.resize(count);
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n =
        ::pread(fd_, bytes.data() + have, count - have, static_cast<off_t>(offset + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path_ + ": read error: " + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      error = path_ + ": the file ended at byte " + std::to_string(offset + have) +
              " while it was read; it was changed while it was read: try again";
      return false;
    }
    have += static_cast<std::size_t>(n);
  }
  return true;
}

std::string grouped_digits(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace marquee::files
