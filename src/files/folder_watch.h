// Watches a set of folders for saved files through inotify (Linux). Editors
// save in place (close_write) or by writing a temporary and renaming it
// over the file (moved_to), so both count, as do files created, deleted,
// moved away and changes of their attributes. A burst of changes is one
// change: wait() returns once the folders have been quiet for the debounce
// time after the last event. Nothing is polled: the thread sleeps in poll()
// until the kernel or interrupt() wakes it.
//
// A folder that disappears (or does not exist yet) is watched for through
// its parent folder: when it comes back, that is a change and the folder is
// watched again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace marquee::files {

struct WatchedFolder {
  std::string path;
  // Only events naming one of these entries count; any entry when empty.
  std::vector<std::string> names;
};

class FolderWatch {
 public:
  static constexpr int64_t k_default_quiet_ns = 50'000'000;

  explicit FolderWatch(int64_t quiet_ns = k_default_quiet_ns) : quiet_ns_(quiet_ns) {}
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Opens the kernel's watch; false with the reason in error.
  bool open(std::string& error);

  // Watches exactly these folders from now on. Two entries for one folder
  // add up their names (an empty list still means any entry). Call it from
  // the thread that waits.
  void set_folders(const std::vector<WatchedFolder>& folders);

  enum class Wait { changed, interrupted, failed };
  // Blocks until a change, followed by the quiet time without another, or
  // until interrupt(). Events that came before the call count.
  Wait wait();
  // The monotonic clock (steady_clock, in ns) at the last event of the
  // change wait() last returned.
  int64_t last_change_ns() const { return last_event_ns_; }
  // The folders inotify watches now (the folder itself, or its parent
  // while it is missing).
  std::size_t watch_count() const { return watches_.size(); }
  // The folders that could not be watched at the last look, each with the
  // reason ("fonts: Permission denied"): their changes go unseen.
  const std::vector<std::string>& unwatched() const { return unwatched_; }

  // Makes the current or next wait() return interrupted. Safe from any
  // thread and from a signal handler.
  void interrupt();

 private:
  struct Watch {
    std::string path;
    bool any_name = false;
    std::vector<std::string> names;
    // For a parent watched in place of a missing folder: the folders' names
    // in it that are awaited.
    std::vector<std::string> awaited;
  };

  void add_folder(const std::string& path, bool any_name, const std::vector<std::string>& names);
  // Reads the pending events; true when one of them is a change.
  void await_folder(const std::string& path);
  bool read_events();
  bool counts(const Watch& watch, const char* name, uint32_t mask) const;
  void rewatch();

  int64_t quiet_ns_;
  int fd_ = -1;
  int wake_fd_ = -1;
  std::map<int, Watch> watches_;
  std::vector<std::string> unwatched_;
  std::vector<WatchedFolder> wanted_;
  bool rewatch_needed_ = false;
  bool appeared_ = false;  // an awaited folder came while it was looked for
  int64_t last_event_ns_ = 0;
};

}  // namespace marquee::files
