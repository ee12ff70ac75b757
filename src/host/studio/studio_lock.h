// The lock that lets one studio at a time edit a show folder: a file
// outside the folder (people version the folder), under the user's runtime
// or cache folder, named for the folder's real path. It holds the studio's
// process id and its address without the token; the kernel's lock on it
// (flock) goes with the process, so a studio that was killed leaves a file
// that the next one takes over.
#pragma once

#include <string>

namespace marquee::studio {

class StudioLock {
 public:
  StudioLock() = default;
  ~StudioLock() { release(); }
  StudioLock(const StudioLock&) = delete;
  StudioLock& operator=(const StudioLock&) = delete;

  enum class Take { taken, held, failed };
  // Takes the lock of the folder dir. held: another studio has it, and
  // holder is what it recorded ("pid 123 at http://127.0.0.1:PORT/", or
  // empty while it starts); failed: error says why.
  Take take(const std::string& dir, std::string& holder, std::string& error);
  // Records this process and its address in the lock.
  void record(const std::string& address);
  const std::string& path() const { return path_; }
  // Gives the lock up and removes its file.
  void release();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace marquee::studio
