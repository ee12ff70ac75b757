// The temporary files a run has made and not yet renamed into place, kept
// in a fixed table so that a signal handler can remove them: unlink is
// async-signal-safe, and the table is never resized or freed.
#pragma once

#include <csignal>
#include <string>

namespace marquee {

// Makes a new empty file from templ (a path ending in "XXXXXX", as for
// mkstemp) and records it in the table. Returns its descriptor, never 0, 1
// or 2, so that nothing meant for the standard streams reaches it; -1 with
// errno set when it cannot be made (ENFILE when the table is full). The
// signals that remove temporaries are held off while the file is made and
// recorded, so that no temporary is ever left unrecorded.
int create_temporary(std::string& templ);

// Renames a recorded temporary to target and forgets it. Returns false
// with errno set, the temporary still recorded, when the rename fails.
bool rename_temporary(const std::string& temp_path, const std::string& target);

// Removes a recorded temporary and forgets it.
void remove_temporary(const std::string& temp_path);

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

}  // namespace marquee
