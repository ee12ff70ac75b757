#include "files/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace marquee {

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    if (!temp_path_.empty()) std::remove(temp_path_.c_str());
  }
}

bool AtomicFile::open(std::string& error) {
  // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written in
  // place: renaming over it would replace it with a plain file. A link to
  // a file is followed, so the file it names is replaced, not the link.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    stream_ = std::fopen(path_.c_str(), "wb");
    if (stream_ == nullptr) {
      error = path_ + ": cannot open the output: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  char resolved[PATH_MAX];
  std::string target = path_;
  struct stat lst {};
  if (::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
      ::realpath(path_.c_str(), resolved))
    target = resolved;
  rename_to_ = target;
  std::string templ = target + ".tmp-XXXXXX";
  const int fd = mkstemp(templ.data());
  if (fd < 0) {
    error = path_ + ": cannot create the output file: " + std::strerror(errno) +
            "; check that its folder exists and is writable";
    return false;
  }
  temp_path_ = templ;
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    ::close(fd);
    std::remove(temp_path_.c_str());
    error = path_ + ": cannot open the output file: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFile::commit(std::string& error) {
  const bool write_ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  const int saved = errno;
  std::fclose(stream_);
  stream_ = nullptr;
  if (!write_ok) {
    if (!temp_path_.empty()) std::remove(temp_path_.c_str());
    error = path_ + ": cannot write: " + std::strerror(saved);
    return false;
  }
  if (temp_path_.empty()) return true;
  // mkstemp creates the file 0600; an output file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temp_path_.c_str(), 0666 & ~mask);
  if (std::rename(temp_path_.c_str(), rename_to_.c_str()) != 0) {
    error = path_ + ": cannot write: " + std::strerror(errno);
    std::remove(temp_path_.c_str());
    return false;
  }
  return true;
}

bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error) {
  AtomicFile file(path);
  if (!file.open(error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return file.commit(error);
}

}  // namespace marquee
