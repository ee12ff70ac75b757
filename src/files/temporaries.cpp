#include "files/temporaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace marquee {

namespace {

constexpr int k_handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A run writes a handful of files at once; a slot holds a whole path.
constexpr int k_slots = 32;

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};

Slot g_slots[k_slots];

static_assert(std::size(k_handled_signals) == 4,
              "TemporariesRemovedOnSignals keeps one action each");

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the table");

// Holds off the signals that remove temporaries for as long as it lives,
// so that the table and the disk never disagree when one arrives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : k_handled_signals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

Slot* find_slot(const std::string& path) {
  for (Slot& s : g_slots)
    if (s.used.load() && path == s.path) return &s;
  return nullptr;
}

extern "C" void remove_temporaries_and_exit(int signal_number) {
  for (Slot& s : g_slots)
    if (s.used.load()) ::unlink(s.path);
  ::_exit(128 + signal_number);
}

}  // namespace

int create_temporary(std::string& templ) {
  if (templ.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  SignalsHeld held;
  Slot* slot = nullptr;
  for (Slot& s : g_slots)
    if (!s.used.load()) {
      slot = &s;
      break;
    }
  if (slot == nullptr) {
    errno = ENFILE;
    return -1;
  }
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (fd <= STDERR_FILENO) {
    // A standard stream is closed: the file must not take its place.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    if (moved < 0) {
      ::unlink(templ.c_str());
      errno = saved;
      return -1;
    }
    fd = moved;
  }
  std::memcpy(slot->path, templ.c_str(), templ.size() + 1);
  slot->used.store(true);
  return fd;
}

bool rename_temporary(const std::string& temp_path, const std::string& target) {
  SignalsHeld held;
  if (std::rename(temp_path.c_str(), target.c_str()) != 0) return false;
  if (Slot* s = find_slot(temp_path)) s->used.store(false);
  return true;
}

void remove_temporary(const std::string& temp_path) {
  SignalsHeld held;
  if (Slot* s = find_slot(temp_path)) {
    ::unlink(temp_path.c_str());
    s->used.store(false);
  }
}

int temporaries_recorded() {
  int n = 0;
  for (const Slot& s : g_slots) n += s.used.load() ? 1 : 0;
  return n;
}

TemporariesRemovedOnSignals::TemporariesRemovedOnSignals() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_exit;
  sigemptyset(&action.sa_mask);
  // The handler ends the process: no second signal should cut it short.
  for (int s : k_handled_signals) sigaddset(&action.sa_mask, s);
  for (int i = 0; i < k_signals; ++i) {
    if (::sigaction(k_handled_signals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = ::sigaction(k_handled_signals[i], &action, nullptr) == 0;
  }
}

TemporariesRemovedOnSignals::~TemporariesRemovedOnSignals() {
  for (int i = 0; i < k_signals; ++i)
    if (installed_[i]) ::sigaction(k_handled_signals[i], &previous_[i], nullptr);
}

}  // namespace marquee
