#include "files/temporaries.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace marquee::files {

namespace {

// A run writes a handful of files at once; a slot holds a whole path.
constexpr int k_slots = 32;

// A slot holds a file, or a folder of numbered files (prefix, the number
// in at least six digits, suffix) from first to last and of named entries:
// the handler removes those by name, then the folder, since listing a
// folder is not async-signal-safe. Each named entry is a kind ('f' a file,
// 'd' a folder), the name and a NUL; names_used counts the bytes of whole
// entries, so the handler never reads one half written.
struct Slot {
  std::atomic<bool> used{false};
  bool folder = false;
  std::atomic<uint32_t> first{UINT32_MAX};
  std::atomic<uint32_t> last{0};
  std::atomic<uint32_t> names_used{0};
  char path[PATH_MAX];
  char prefix[k_numbered_affix_max + 1];
  char suffix[k_numbered_affix_max + 1];
  char names[k_folder_names_bytes];
};

Slot g_slots[k_slots];

static_assert(std::size(k_ending_signals) == 4,
              "TemporariesRemovedOnSignals keeps one action each");

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the table");

Slot* find_slot(const std::string& path) {
  for (Slot& s : g_slots)
    if (s.used.load() && path == s.path) return &s;
  return nullptr;
}

// Writes folder/prefix NNNNNN suffix into out (PATH_MAX bytes) with
// nothing but loads and stores, so that the signal handler may call it.
// False when it does not fit.
bool numbered_path(const char* folder, const char* prefix, uint32_t number, const char* suffix,
                   char* out) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 >= PATH_MAX) return false;
    out[n++] = c;
    return true;
  };
  for (const char* p = folder; *p != '\0'; ++p)
    if (!put(*p)) return false;
  if (!put('/')) return false;
  for (const char* p = prefix; *p != '\0'; ++p)
    if (!put(*p)) return false;
  char digits[10];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (size_t i = count; i < k_numbered_min_digits; ++i)
    if (!put('0')) return false;
  while (count > 0)
    if (!put(digits[--count])) return false;
  for (const char* p = suffix; *p != '\0'; ++p)
    if (!put(*p)) return false;
  out[n] = '\0';
  return true;
}

// Writes folder/name into out (PATH_MAX bytes), as numbered_path does.
bool named_path(const char* folder, const char* name, char* out) {
  size_t n = 0;
  for (const char* p = folder; *p != '\0'; ++p) {
    if (n + 1 >= PATH_MAX) return false;
    out[n++] = *p;
  }
  if (n + 1 >= PATH_MAX) return false;
  out[n++] = '/';
  for (const char* p = name; *p != '\0'; ++p) {
    if (n + 1 >= PATH_MAX) return false;
    out[n++] = *p;
  }
  out[n] = '\0';
  return true;
}

// Removes a folder slot's numbered files and its named entries, the last
// made first, then the folder (empty unless someone else put a file there,
// which stays).
void remove_folder_of(const Slot& s) {
  char file[PATH_MAX];
  const uint32_t last = s.last.load();
  const uint32_t first = s.first.load();
  for (uint32_t k = first; first <= last && k <= last; ++k) {
    if (numbered_path(s.path, s.prefix, k, s.suffix, file)) ::unlink(file);
    if (k == UINT32_MAX) break;
  }
  uint32_t end = s.names_used.load();
  while (end > 0) {
    // names[end - 1] is the NUL of the last entry not yet removed.
    uint32_t start = end - 1;
    while (start > 0 && s.names[start - 1] != '\0') --start;
    if (named_path(s.path, s.names + start + 1, file)) {
      if (s.names[start] == 'd')
        ::rmdir(file);
      else
        ::unlink(file);
    }
    end = start;
  }
  ::rmdir(s.path);
}

extern "C" void remove_temporaries_and_exit(int signal_number) {
  remove_all_temporaries();
  ::_exit(128 + signal_number);
}

Slot* free_slot() {
  for (Slot& s : g_slots)
    if (!s.used.load()) return &s;
  return nullptr;
}

}  // namespace

int create_temporary(std::string& templ, int suffix_bytes) {
  if (templ.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  EndingSignalsHeld held;
  Slot* slot = free_slot();
  if (slot == nullptr) {
    errno = ENFILE;
    return -1;
  }
  int fd = ::mkostemps(templ.data(), suffix_bytes, O_CLOEXEC);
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
  slot->folder = false;
  slot->used.store(true);
  return fd;
}

bool create_temporary_folder(std::string& templ, std::string_view file_prefix,
                             std::string_view file_suffix) {
  // The longest name of a file in it must fit a path too.
  if (templ.size() + 1 + 2 * k_numbered_affix_max + 10 >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (file_prefix.size() > k_numbered_affix_max || file_suffix.size() > k_numbered_affix_max) {
    errno = EINVAL;
    return false;
  }
  EndingSignalsHeld held;
  Slot* slot = free_slot();
  if (slot == nullptr) {
    errno = ENFILE;
    return false;
  }
  if (::mkdtemp(templ.data()) == nullptr) return false;
  std::memcpy(slot->path, templ.c_str(), templ.size() + 1);
  std::memcpy(slot->prefix, file_prefix.data(), file_prefix.size());
  slot->prefix[file_prefix.size()] = '\0';
  std::memcpy(slot->suffix, file_suffix.data(), file_suffix.size());
  slot->suffix[file_suffix.size()] = '\0';
  slot->first.store(UINT32_MAX);
  slot->last.store(0);
  slot->names_used.store(0);
  slot->folder = true;
  slot->used.store(true);
  return true;
}

void record_folder_files(const std::string& folder, uint32_t first, uint32_t last) {
  Slot* s = find_slot(folder);
  if (s == nullptr || !s->folder) return;
  // Widened before the file is made, narrowed never: the handler may see
  // a number whose file is not there yet, which costs one failed unlink.
  if (first < s->first.load()) s->first.store(first);
  if (last > s->last.load()) s->last.store(last);
}

bool record_folder_entry(const std::string& folder, std::string_view name, bool is_folder) {
  Slot* s = find_slot(folder);
  if (s == nullptr || !s->folder) {
    errno = ENOENT;
    return false;
  }
  if (name.empty() || name.find('\0') != std::string_view::npos ||
      folder.size() + 1 + name.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  const uint32_t used = s->names_used.load();
  if (used + name.size() + 2 > k_folder_names_bytes) {
    errno = ENOBUFS;
    return false;
  }
  // The entry is whole before names_used takes it in.
  s->names[used] = is_folder ? 'd' : 'f';
  std::memcpy(s->names + used + 1, name.data(), name.size());
  s->names[used + 1 + name.size()] = '\0';
  s->names_used.store(used + static_cast<uint32_t>(name.size()) + 2);
  return true;
}

std::string numbered_file_name(std::string_view prefix, uint32_t number, std::string_view suffix) {
  std::string digits = std::to_string(number);
  if (digits.size() < k_numbered_min_digits)
    digits.insert(0, k_numbered_min_digits - digits.size(), '0');
  return std::string(prefix) + digits + std::string(suffix);
}

bool rename_temporary(const std::string& temp_path, const std::string& target) {
  EndingSignalsHeld held;
  if (std::rename(temp_path.c_str(), target.c_str()) != 0) return false;
  if (Slot* s = find_slot(temp_path)) s->used.store(false);
  return true;
}

bool exchange_temporary(const std::string& temp_path, const std::string& target) {
  EndingSignalsHeld held;
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  if (Slot* s = find_slot(temp_path)) s->used.store(false);
  return true;
}

bool rename_temporary_without_replacing(const std::string& temp_path, const std::string& target) {
  EndingSignalsHeld held;
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system that cannot rename that way: a second hard link made
    // where the name is free (link never replaces either), then the
    // temporary's own name removed.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(temp_path.c_str(), target.c_str()) != 0) return false;
    ::unlink(temp_path.c_str());
  }
  if (Slot* s = find_slot(temp_path)) s->used.store(false);
  return true;
}

void remove_all_temporaries() {
  for (Slot& s : g_slots) {
    if (!s.used.load()) continue;
    if (s.folder)
      remove_folder_of(s);
    else
      ::unlink(s.path);
  }
}

void remove_temporary(const std::string& temp_path) {
  EndingSignalsHeld held;
  if (Slot* s = find_slot(temp_path)) {
    if (s->folder)
      remove_folder_of(*s);
    else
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
  for (int s : k_ending_signals) sigaddset(&action.sa_mask, s);
  for (int i = 0; i < k_signals; ++i) {
    if (::sigaction(k_ending_signals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = ::sigaction(k_ending_signals[i], &action, nullptr) == 0;
  }
}

TemporariesRemovedOnSignals::~TemporariesRemovedOnSignals() {
  for (int i = 0; i < k_signals; ++i)
    if (installed_[i]) ::sigaction(k_ending_signals[i], &previous_[i], nullptr);
}

}  // namespace marquee::files
