#include "export/ffmpeg_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/printable.h"
#include "files/temporaries.h"

extern char** environ;

namespace marquee::exports {

namespace {

constexpr int k_signal_count = 4;
// Enough for ffmpeg's last few messages; older ones are dropped.
constexpr size_t k_kept_error_bytes = 8192;
// How often a wait for ffmpeg looks whether it has ended or is working.
constexpr int k_look_ms = 50;
// How long its last messages are waited for once it has ended.
constexpr int k_drain_ms = 200;

// The running child's process group, for the signal handler.
std::atomic<pid_t> g_child_group{0};
struct sigaction g_previous[k_signal_count];
bool g_installed[k_signal_count] = {};

static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the group");

// Ends the child's group, then does what was to be done for the signal
// (remove the run's temporaries and exit, or the default action).
extern "C" void end_child_then_pass_on(int signal_number, siginfo_t* info, void* context) {
  const pid_t group = g_child_group.load();
  if (group > 0) ::kill(-group, SIGKILL);
  for (int i = 0; i < k_signal_count; ++i) {
    if (files::k_ending_signals[i] != signal_number) continue;
    const struct sigaction& previous = g_previous[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal_number, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
      // Delivered again when this handler returns, now with the default
      // action, which ends the process.
      ::signal(signal_number, SIG_DFL);
      ::raise(signal_number);
    } else if (previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal_number);
    }
  }
}

void install_handlers() {
  struct sigaction action {};
  action.sa_sigaction = end_child_then_pass_on;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int s : files::k_ending_signals) sigaddset(&action.sa_mask, s);
  for (int i = 0; i < k_signal_count; ++i) {
    g_installed[i] = false;
    if (::sigaction(files::k_ending_signals[i], nullptr, &g_previous[i]) != 0) continue;
    // An ignored signal (nohup's SIGHUP) stays ignored, for the child too.
    if ((g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_IGN) continue;
    g_installed[i] = ::sigaction(files::k_ending_signals[i], &action, nullptr) == 0;
  }
}

void restore_handlers() {
  for (int i = 0; i < k_signal_count; ++i)
    if (g_installed[i]) ::sigaction(files::k_ending_signals[i], &g_previous[i], nullptr);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool make_pipe(int (&fds)[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int& fd : fds) {
    if (fd > STDERR_FILENO) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    fd = moved;
    errno = saved;
  }
  if (fds[0] >= 0 && fds[1] >= 0) return true;
  const int saved = errno;
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  errno = saved;
  return false;
}

std::string duration_text(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string ffmpeg_missing_message() {
  return "--video needs the ffmpeg program and there is none on the PATH; install it "
         "(Debian, Ubuntu: sudo apt-get install ffmpeg) and run again; nothing was written";
}

FfmpegProcess::~FfmpegProcess() { kill(); }

bool FfmpegProcess::start(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::pair<int, int>>& descriptors, std::string& error) {
  int error_pipe[2];
  if (!make_pipe(error_pipe)) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // Every descriptor the child gets is first copied above the numbers it
  // gets them as, so that no move overwrites one still to be moved.
  std::vector<std::pair<int, int>> moves = descriptors;
  moves.push_back({error_pipe[1], STDERR_FILENO});
  std::vector<int> copies;
  bool ok = true;
  for (auto& [from, to] : moves) {
    const int copy = ::fcntl(from, F_DUPFD_CLOEXEC, 16);
    if (copy < 0) ok = false;
    copies.push_back(copy);
    from = copy;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (const auto& [from, to] : moves) posix_spawn_file_actions_adddup2(&actions, from, to);
  // Its own process group (0: a new one numbered by its pid), and nothing
  // held off that we hold.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int spawn_error = 0;
  if (ok) {
    files::EndingSignalsHeld held;
    pid_t pid = -1;
    spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    if (spawn_error == 0) {
      pid_ = pid;
      g_child_group.store(pid);
      install_handlers();
    }
  } else {
    spawn_error = errno;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int copy : copies)
    if (copy >= 0) ::close(copy);
  ::close(error_pipe[1]);
  if (pid_ <= 0) {
    ::close(error_pipe[0]);
    error = "cannot start " + program + ": " + std::strerror(spawn_error);
    return false;
  }
  error_fd_ = error_pipe[0];
  ::fcntl(error_fd_, F_SETFL, ::fcntl(error_fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

size_t FfmpegProcess::read_errors() {
  if (error_fd_ < 0) return 0;
  size_t got = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(error_fd_, buffer, sizeof buffer);
    if (n > 0) {
      got += static_cast<size_t>(n);
      errors_read_ += static_cast<size_t>(n);
      errors_.append(buffer, static_cast<size_t>(n));
      if (errors_.size() > k_kept_error_bytes)
        errors_.erase(0, errors_.size() - k_kept_error_bytes);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {  // it has closed its standard error: it is ending
      ::close(error_fd_);
      error_fd_ = -1;
    }
    return got;
  }
}

std::string FfmpegProcess::last_error_line() const {
  size_t end = errors_.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return {};
  const size_t start = errors_.find_last_of('\n', end);
  std::string_view line(errors_);
  line = line.substr(start == std::string::npos ? 0 : start + 1,
                     end + 1 - (start == std::string::npos ? 0 : start + 1));
  constexpr size_t k_longest = 300;
  if (line.size() <= k_longest) return files::printable(line);
  // Cut where no UTF-8 sequence is split.
  size_t cut = k_longest;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return files::printable(line.substr(0, cut)) + "...";
}

bool FfmpegProcess::exited() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid == pid_;
}

uint64_t FfmpegProcess::cpu_ticks() const {
  if (pid_ <= 0) return 0;
  const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // After the name in parentheses (which may hold anything): the state,
  // field 3, and ten more up to the times, fields 14 to 17 (its own and
  // those of the children it has reaped, in clock ticks).
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  uint64_t ticks = 0;
  for (int field = 3; field <= 17; ++field) {
    at = std::strchr(at, ' ');
    if (at == nullptr) return 0;
    ++at;
    if (field >= 14) ticks += std::strtoull(at, nullptr, 10);
  }
  return ticks;
}

bool FfmpegProcess::working() {
  const uint64_t ticks = cpu_ticks();
  const bool worked = ticks != ticks_seen_ || errors_read_ != errors_seen_;
  ticks_seen_ = ticks;
  errors_seen_ = errors_read_;
  return worked;
}

void FfmpegProcess::reap() {
  pid_ = -1;
  g_child_group.store(0);
  restore_handlers();
  if (error_fd_ >= 0) {
    ::close(error_fd_);
    error_fd_ = -1;
  }
}

bool FfmpegProcess::wait(std::string& error, int idle_ms) {
  if (pid_ <= 0) {
    error = "ffmpeg is not running";
    return false;
  }
  using Clock = std::chrono::steady_clock;
  auto last_work = Clock::now();
  working();
  while (!exited()) {
    pollfd p{error_fd_, POLLIN, 0};
    if (::poll(&p, error_fd_ >= 0 ? 1 : 0, k_look_ms) < 0 && errno != EINTR) break;
    read_errors();
    const auto now = Clock::now();
    if (working()) {
      last_work = now;
    } else if (now - last_work > std::chrono::milliseconds(idle_ms)) {
      kill();
      error = "ffmpeg did nothing for " + duration_text(idle_ms) +
              " after it had every frame, and was ended";
      return false;
    }
  }
  // What it wrote before it ended. Something it started may hold the pipe
  // open long after it: that is not waited for.
  const auto drained = Clock::now() + std::chrono::milliseconds(k_drain_ms);
  while (error_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drained - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{error_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    read_errors();
  }
  // It is not reaped yet, so its process group still stands for anything
  // it left running.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reap();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = WIFEXITED(status)
              ? "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
              : "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

void FfmpegProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reap();
}

}  // namespace marquee::exports
