/*
 * Writes an output file under a temporary name and renames it into place, so a failed or abandoned
 * write leaves the old contents alone. The calls go open, writes to stream_, then commit. A
 * stream_ still open at destruction marks an unfinished file, which the destructor discards.
 */
#include "core/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marquee {

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    std::remove(temp_path_.c_str());
  }
}

bool AtomicFile::open(std::string& error) {
  // The same folder as path_, so the rename in commit stays within one file system.
  std::string templ = path_ + ".tmp-XXXXXX";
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
  // Kept before fclose, which may change errno before the message is built.
  const int saved = errno;
  std::fclose(stream_);
  stream_ = nullptr;
  if (!write_ok) {
    std::remove(temp_path_.c_str());
    error = path_ + ": cannot write: " + std::strerror(saved);
    return false;
  }
  // mkstemp creates the file 0600; an output file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temp_path_.c_str(), 0666 & ~mask);
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    error = path_ + ": cannot write: " + std::strerror(errno);
    std::remove(temp_path_.c_str());
    return false;
  }
  return true;
}

}  // namespace marquee
