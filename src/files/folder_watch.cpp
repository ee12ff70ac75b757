#include "files/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace marquee::files {

namespace {

// What a save looks like from the folder: written in place, renamed into
// place, created, deleted, moved away, touched. The folder's own deletion
// and move end its watch.
constexpr uint32_t k_events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The folder's path without trailing slashes ("/" stays).
std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string(".") : path;
}

// The folder that holds path, and path's last part.
void split(const std::string& path, std::string& parent, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    parent = ".";
    name = path;
  } else {
    parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

bool contains(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void add_unique(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool FolderWatch::open(std::string& error) {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = std::string("cannot watch folders for changes: ") + std::strerror(errno);
    return false;
  }
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    error = std::string("cannot watch folders for changes: ") + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void FolderWatch::set_folders(const std::vector<WatchedFolder>& folders) {
  wanted_ = folders;
  rewatch();
}

void FolderWatch::rewatch() {
  rewatch_needed_ = false;
  if (fd_ < 0) return;
  // Adding a folder that is already watched gives back its descriptor, so
  // the watches that stay are never dropped and no event between is lost.
  std::map<int, Watch> old;
  old.swap(watches_);
  unwatched_.clear();
  for (const WatchedFolder& f : wanted_) add_folder(trimmed(f.path), f.names.empty(), f.names);
  for (const auto& [wd, watch] : old)
    if (watches_.find(wd) == watches_.end()) inotify_rm_watch(fd_, wd);
}

void FolderWatch::add_folder(const std::string& path, bool any_name,
                             const std::vector<std::string>& names) {
  const int wd = inotify_add_watch(fd_, path.c_str(), k_events | IN_ONLYDIR);
  if (wd >= 0) {
    Watch& w = watches_[wd];
    w.path = path;
    w.any_name = w.any_name || any_name;
    for (const std::string& n : names) add_unique(w.names, n);
    return;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    await_folder(path);
    return;
  }
  // No permission, or the system's watches are used up (ENOSPC).
  unwatched_.push_back(path + ": " + std::strerror(errno));
}

void FolderWatch::await_folder(const std::string& path) {
  // The nearest folder above that is there says when the missing one comes
  // (back); "/" and "." always are.
  std::string parent, name;
  split(path, parent, name);
  if (parent == path || name.empty() || name == "." || name == "..") return;
  const int wd = inotify_add_watch(fd_, parent.c_str(), k_events | IN_ONLYDIR);
  if (wd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      await_folder(parent);
    else
      unwatched_.push_back(parent + ": " + std::strerror(errno));
    return;
  }
  Watch& w = watches_[wd];
  w.path = parent;
  add_unique(w.awaited, name);
  // Made between the two looks: no event will say so.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    rewatch_needed_ = true;
    appeared_ = true;
  }
}

bool FolderWatch::counts(const Watch& watch, const char* name, uint32_t mask) const {
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return true;
  if (name == nullptr || *name == 0) return watch.any_name;
  return watch.any_name || contains(watch.names, name) || contains(watch.awaited, name);
}

bool FolderWatch::read_events() {
  bool changed = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      const char* name = ev.len > 0 ? buf + at + sizeof(inotify_event) : nullptr;
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
      if (at > n) break;
      if (ev.mask & IN_Q_OVERFLOW) {
        // Events were lost: anything may have changed.
        changed = true;
        rewatch_needed_ = true;
        continue;
      }
      const auto it = watches_.find(ev.wd);
      if (it == watches_.end()) continue;  // a watch dropped before this event
      if (ev.mask & IN_IGNORED) {
        // The folder is gone (or was unmounted); its parent awaits it now.
        watches_.erase(it);
        rewatch_needed_ = true;
        changed = true;
        continue;
      }
      if (ev.mask & IN_MOVE_SELF) {
        // The watch would follow the folder to its new name; the path
        // given is what is watched.
        inotify_rm_watch(fd_, ev.wd);
        watches_.erase(it);
        rewatch_needed_ = true;
        changed = true;
        continue;
      }
      if (name != nullptr && contains(it->second.awaited, name)) rewatch_needed_ = true;
      if (counts(it->second, name, ev.mask)) changed = true;
    }
  }
  return changed;
}

FolderWatch::Wait FolderWatch::wait() {
  if (fd_ < 0) return Wait::failed;
  int64_t deadline_ns = -1;  // none until a change comes
  for (;;) {
    if (rewatch_needed_) rewatch();
    if (appeared_) {
      appeared_ = false;
      last_event_ns_ = now_ns();
      deadline_ns = last_event_ns_ + quiet_ns_;
    }
    int timeout_ms = -1;
    if (deadline_ns >= 0) {
      const int64_t left_ns = deadline_ns - now_ns();
      if (left_ns <= 0) return Wait::changed;
      timeout_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Wait::failed;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      while (::read(wake_fd_, &count, sizeof count) > 0) {
      }
      return Wait::interrupted;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::failed;
    if ((fds[0].revents & POLLIN) && read_events()) {
      last_event_ns_ = now_ns();
      deadline_ns = last_event_ns_ + quiet_ns_;
    }
  }
}

void FolderWatch::interrupt() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter already wakes the waiter.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

}  // namespace marquee::files
