#include "host/studio/session.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "files/folder_watch.h"
#include "files/printable.h"
#include "files/temporaries.h"
#include "host/studio/browser.h"
#include "host/studio/server.h"
#include "host/studio/studio_lock.h"

namespace marquee::studio {

namespace {

// The signals that stop the studio; they are taken by one thread of their
// own, never by a handler in the middle of a save.
sigset_t stopping_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void say(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "marquee-tool: %s\n", files::printable(line).c_str());
  std::fflush(stream);
}

// Follows the folder: each change another program makes is taken in.
void follow(Studio& studio, files::FolderWatch& watch) {
  auto folders = [&] {
    std::vector<files::WatchedFolder> list;
    for (const std::string& f : studio.watched_folders()) list.push_back({f, {}});
    watch.set_folders(list);
  };
  folders();
  while (watch.wait() == files::FolderWatch::Wait::changed) {
    studio.refresh();
    folders();
  }
}

}  // namespace

bool make_token(std::string& token, std::string& error) {
  uint8_t random[16];
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof random) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    got = 0;
    while (fd >= 0 && got < sizeof random) {
      const ssize_t n = ::read(fd, random + got, sizeof random - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (got < sizeof random) {
      error = "no random numbers for the studio's token (getrandom and /dev/urandom failed)";
      return false;
    }
  }
  static constexpr char k_hex[] = "0123456789abcdef";
  token.clear();
  for (const uint8_t b : random) {
    token += k_hex[b >> 4];
    token += k_hex[b & 15];
  }
  return true;
}

int run_session(const SessionOptions& options) {
  std::string token, error;
  if (!make_token(token, error)) {
    say(stderr, error);
    return 1;
  }
  StudioLock lock;
  std::string holder;
  switch (lock.take(options.dir, holder, error)) {
    case StudioLock::Take::taken: break;
    case StudioLock::Take::held:
      say(stderr, "a studio is already open on " + options.dir +
                      (holder.empty() ? " (it is starting)" : ": " + holder) +
                      "; go on in that one, or stop it (Ctrl+C where it runs) first");
      return 1;
    case StudioLock::Take::failed: say(stderr, error); return 1;
  }

  // Held in every thread from here on: the signal thread alone takes them.
  const sigset_t stopping = stopping_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopping, &previous);
  // A page that goes away mid-answer is no reason to end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_pipe {};
  sigaction(SIGPIPE, &ignore, &old_pipe);

  int status = 0;
  {
    Studio studio(options.dir, options.hooks);
    Server server(studio, token, options.page);
    if (!server.bind(options.port, error)) {
      say(stderr, error);
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      sigaction(SIGPIPE, &old_pipe, nullptr);
      return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::string url = origin + token + "/";
    lock.record(origin);

    files::FolderWatch watch;
    const bool watching = watch.open(error);
    if (!watching)
      say(stderr, error + "; changes that other programs make are not seen until a save");
    std::thread watcher;
    if (watching) watcher = std::thread([&] { follow(studio, watch); });
    std::atomic<bool> served{false};
    std::thread signals([&] {
      const timespec a_while{0, 200'000'000};
      while (!served.load() && sigtimedwait(&stopping, nullptr, &a_while) < 0) {
      }
      // A signal that comes as the studio starts, before serve() listens,
      // waits for it: a stop before then would be lost.
      while (!served.load() && !server.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      server.stop();
      watch.interrupt();
    });

    say(stdout, "studio at " + url);
    say(stdout, "editing " + studio.dir() + "; press Ctrl+C to stop the studio");
    BrowserOpening browser;
    if (options.open_browser) {
      std::string message;
      if (!browser.open(url, message)) say(stderr, message);
    }
    server.serve();
    // Ended without a signal when the server failed.
    served.store(true);
    signals.join();
    if (watcher.joinable()) watcher.join();
    if (studio.exporting()) {
      // An export cannot be cut short: what it has written so far goes, and
      // the studio ends without waiting for it.
      files::remove_all_temporaries();
      browser.remove();
      lock.release();
      say(stdout, "studio stopped; the export being written was left unfinished");
      std::fflush(nullptr);
      std::_Exit(0);
    }
    say(stdout, "studio stopped");
    status = 0;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  return status;
}

}  // namespace marquee::studio
