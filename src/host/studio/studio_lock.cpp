#include "host/studio/studio_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/studio/sha256.h"

namespace marquee::studio {

namespace fs = std::filesystem;

namespace {

// The folder the locks go in: $XDG_RUNTIME_DIR/marquee-studio (the user's
// own, gone at logout), else $XDG_CACHE_HOME or ~/.cache.
std::string lock_folder(std::string& error) {
  std::string base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid()) {
    base = std::string(runtime) + "/marquee-studio";
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME");
             cache != nullptr && cache[0] == '/') {
    base = std::string(cache) + "/marquee/studio";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache/marquee/studio";
  } else {
    error = "no folder for the studio's lock: set XDG_RUNTIME_DIR or HOME";
    return {};
  }
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) {
    error = base + ": cannot make the folder for the studio's lock: " + ec.message();
    return {};
  }
  ::chmod(base.c_str(), 0700);
  return base;
}

std::string read_all(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096) text.append(buf, n);
  return text;
}

}  // namespace

void StudioLock::release() {
  if (fd_ < 0) return;
  // The name goes first, while the lock is still held, so that the next
  // studio never takes a file that is about to disappear.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

StudioLock::Take StudioLock::take(const std::string& dir, std::string& holder, std::string& error) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) {
    error = dir + ": " + ec.message();
    return Take::failed;
  }
  const std::string folder = lock_folder(error);
  if (folder.empty()) return Take::failed;
  const std::string key = real.string();
  path_ = folder + "/" +
          sha256_hex({reinterpret_cast<const uint8_t*>(key.data()), key.size()}).substr(0, 32) +
          ".lock";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error = path_ + ": cannot open the studio's lock: " + std::strerror(errno);
      return Take::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      holder = read_all(fd);
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0')) holder.pop_back();
      ::close(fd);
      return Take::held;
    }
    // The file may have been removed by the studio that held it just
    // before; then the lock is on a file no one else sees, and the name is
    // tried again.
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      fd_ = fd;
      return Take::taken;
    }
    ::close(fd);
  }
  error = path_ + ": the studio's lock keeps changing; try again";
  return Take::failed;
}

void StudioLock::record(const std::string& address) {
  if (fd_ < 0) return;
  const std::string text = "pid " + std::to_string(::getpid()) + " at " + address + "\n";
  if (::ftruncate(fd_, 0) != 0) return;
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
}

}  // namespace marquee::studio
