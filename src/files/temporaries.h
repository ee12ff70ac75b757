// The temporary files a run has made and not yet renamed into place, kept
// in a fixed table so that a signal handler can remove them: unlink is
// async-signal-safe, and the table is never resized or freed.
#pragma once

#include <signal.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace marquee::files {

// The signals that end a run early, after its temporaries are removed.
inline constexpr int k_ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Holds off the ending signals for as long as it lives, so that a handler
// never finds what it reads (the table, a child's process group) half-made.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : k_ending_signals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Makes a new empty file from templ (a path ending in "XXXXXX", or in
// "XXXXXX" and then suffix_bytes more, as for mkstemps) and records it in
// the table; it is the user's alone (0600). Returns its descriptor, never 0, 1
// or 2, so that nothing meant for the standard streams reaches it; -1 with
// errno set when it cannot be made (ENFILE when the table is full). The
// signals that remove temporaries are held off while the file is made and
// recorded, so that no temporary is ever left unrecorded.
int create_temporary(std::string& templ, int suffix_bytes = 0);

// A folder of numbered files (frame-000001.png, …): the prefix and the
// suffix around the number are at most k_numbered_affix_max bytes, and the
// number has at least k_numbered_min_digits digits.
inline constexpr size_t k_numbered_affix_max = 15;
inline constexpr size_t k_numbered_min_digits = 6;

// Makes a new empty folder from templ (ending in "XXXXXX", as for mkdtemp)
// and records it, for files named prefix, number, suffix. False with errno
// set when it cannot be made. Removing it removes the numbered files
// recorded by record_folder_files, then the folder.
bool create_temporary_folder(std::string& templ, std::string_view file_prefix,
                             std::string_view file_suffix);
// The files numbered first to last may be in the recorded folder: called
// before each file is made, so that a signal never leaves one behind.
void record_folder_files(const std::string& folder, uint32_t first, uint32_t last);
// A file or folder of its own name ("show.toml", "fonts", "fonts/bank0.txt")
// may be in the recorded folder: called before it is made. Removing the
// folder removes its named entries last first, so a subfolder goes after
// the files in it. A folder holds names of k_folder_names_bytes in all; false
// with errno set (ENOBUFS when they are used up) and nothing recorded.
inline constexpr size_t k_folder_names_bytes = 1024;
bool record_folder_entry(const std::string& folder, std::string_view name, bool is_folder);
// The name of file `number` in such a folder: prefix, the number in at
// least six digits, suffix.
std::string numbered_file_name(std::string_view prefix, uint32_t number, std::string_view suffix);

// Renames a recorded temporary (a file or a folder) to target and forgets it. Returns false
// with errno set, the temporary still recorded, when the rename fails.
bool rename_temporary(const std::string& temp_path, const std::string& target);

// Swaps a recorded temporary folder with the folder at target in one step:
// target then holds the new folder, and temp_path the old one, which is no
// longer recorded (it is not the run's to remove on a signal). Returns false
// with errno set, nothing swapped, when it fails (EINVAL where the file
// system cannot swap).
bool exchange_temporary(const std::string& temp_path, const std::string& target);

// Renames a recorded temporary file to target only where nothing has that
// name yet (no file, no link, not even one that leads nowhere), and forgets
// it. Returns false with errno set, the temporary still recorded: EEXIST
// when the name is taken.
bool rename_temporary_without_replacing(const std::string& temp_path, const std::string& target);

// Removes a recorded temporary and forgets it; a folder goes with its
// numbered and named files.
void remove_temporary(const std::string& temp_path);

// Removes every recorded temporary with nothing but async-signal-safe
// calls, for a handler that is about to end the process.
void remove_all_temporaries();

// How many temporaries are recorded now.
int temporaries_recorded();

// While one of these lives, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove
// every recorded temporary and end the process with exit code 128 + the
// signal. A signal that was ignored when it was made (nohup ignores
// SIGHUP) stays ignored. The previous handlers come back when it goes.
class TemporariesRemovedOnSignals {
 public:
  TemporariesRemovedOnSignals();
  ~TemporariesRemovedOnSignals();
  TemporariesRemovedOnSignals(const TemporariesRemovedOnSignals&) = delete;
  TemporariesRemovedOnSignals& operator=(const TemporariesRemovedOnSignals&) = delete;

 private:
  static constexpr int k_signals = 4;
  struct sigaction previous_[k_signals];
  bool installed_[k_signals] = {};
};

}  // namespace marquee::files
