#include "export/video_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace marquee::exports {

namespace {

// Queued beyond what the pipes hold: a few frames (ffmpeg reads a whole
// frame at a time) and a second of sound.
constexpr size_t k_queued_frames = 4;
constexpr size_t k_queued_sound_bytes = 2 * k_video_sample_rate_hz;
// What may be queued while ffmpeg waits on the other input: more than it
// ever reads of one ahead of the other.
constexpr size_t k_most_queued_bytes = size_t{256} << 20;
constexpr int k_recheck_ms = 20;
// Bigger pipes mean fewer wake-ups; the kernel may give less.
constexpr int k_pipe_bytes = 1 << 20;
constexpr size_t k_write_bytes = 1 << 20;

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// the run as if killed; here the write's EPIPE says it instead. SIGPIPE is
// held off while the pipes are written, and one that a write raised is
// taken off before it is let through again.
class BrokenPipeHeld {
 public:
  BrokenPipeHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~BrokenPipeHeld() {
    if (raised_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec now{0, 0};
      while (::sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BrokenPipeHeld(const BrokenPipeHeld&) = delete;
  BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t previous_;
  bool raised_ = false;
};

}  // namespace

VideoEncoder::~VideoEncoder() { abandon(); }

bool VideoEncoder::start(const std::string& ffmpeg_path, const VideoSettings& settings,
                         int output_fd, std::string& error) {
  int frames[2], sound[2];
  if (!make_pipe(frames)) {
    error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
    return false;
  }
  if (!make_pipe(sound)) {
    error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
    ::close(frames[0]);
    ::close(frames[1]);
    return false;
  }
  ::fcntl(frames[1], F_SETPIPE_SZ, k_pipe_bytes);
  std::vector<std::pair<int, int>> descriptors = {{frames[0], k_video_frames_fd},
                                                  {sound[0], k_video_sound_fd}};
  if (settings.output_path.empty()) descriptors.push_back({output_fd, k_video_output_fd});
  const bool started = ffmpeg_.start(ffmpeg_path, ffmpeg_arguments(settings), descriptors, error);
  // The child has its own copies of the read ends: ours would keep the
  // pipes open when it dies.
  ::close(frames[0]);
  ::close(sound[0]);
  frames_.fd = frames[1];
  sound_.fd = sound[1];
  if (!started) {
    close_pipes();
    return false;
  }
  for (int fd : {frames_.fd, sound_.fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  last_progress_ = std::chrono::steady_clock::now();
  return true;
}

void VideoEncoder::push_frame(FrameBytes rgb) {
  if (failed_) return;
  frames_.frames.push_back(std::move(rgb));
  pump(false);
}

void VideoEncoder::push_samples(const int16_t* samples, size_t count) {
  if (failed_ || count == 0) return;
  std::vector<uint8_t>& bytes = sound_.bytes;
  // What was written is dropped before more is added.
  if (sound_.offset > 0) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sound_.offset));
    sound_.offset = 0;
  }
  const size_t at = bytes.size();
  bytes.resize(at + 2 * count);
  for (size_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[at + 2 * i] = static_cast<uint8_t>(v);
    bytes[at + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  pump(false);
}

size_t VideoEncoder::queued_bytes(const Pipe& pipe) const {
  if (&pipe != &frames_) return pipe.bytes.size() - pipe.offset;
  size_t n = 0;
  for (const FrameBytes& f : pipe.frames) n += f->size();
  return n - pipe.offset;
}

bool VideoEncoder::over_bound(const Pipe& pipe) const {
  if (pipe.fd < 0) return false;
  if (&pipe == &frames_) return pipe.frames.size() > k_queued_frames;
  return queued_bytes(pipe) > k_queued_sound_bytes;
}

bool VideoEncoder::starving(const Pipe& pipe) const {
  if (pipe.fd < 0 || queued_bytes(pipe) > 0) return false;
  int unread = 0;
  return ::ioctl(pipe.fd, FIONREAD, &unread) == 0 && unread == 0;
}

bool VideoEncoder::write_some(Pipe& pipe) {
  for (;;) {
    const uint8_t* data = nullptr;
    size_t left = 0;
    if (&pipe == &frames_) {
      if (pipe.frames.empty()) return true;
      data = pipe.frames.front()->data() + pipe.offset;
      left = pipe.frames.front()->size() - pipe.offset;
    } else {
      data = pipe.bytes.data() + pipe.offset;
      left = pipe.bytes.size() - pipe.offset;
      if (left == 0) {
        pipe.bytes.clear();
        pipe.offset = 0;
        return true;
      }
    }
    const ssize_t n = ::write(pipe.fd, data, left < k_write_bytes ? left : k_write_bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EPIPE) pipe_broken_ = true;
      fail(errno == EPIPE ? "ffmpeg stopped reading"
                          : std::string("cannot write to ffmpeg: ") + std::strerror(errno));
      return false;
    }
    pipe.offset += static_cast<size_t>(n);
    if (n > 0) last_progress_ = std::chrono::steady_clock::now();
    if (&pipe == &frames_ && pipe.offset == pipe.frames.front()->size()) {
      pipe.frames.pop_front();
      pipe.offset = 0;
    }
  }
}

bool VideoEncoder::wait_for_room(int timeout_ms) {
  // Room in either pipe that has something queued, or a message; ffmpeg's
  // messages are read as they come, so that it never waits on us for them.
  pollfd fds[3];
  nfds_t n = 0;
  for (const Pipe* pipe : {&frames_, &sound_})
    if (pipe->fd >= 0 && queued_bytes(*pipe) > 0) fds[n++] = {pipe->fd, POLLOUT, 0};
  if (ffmpeg_.error_fd() >= 0) fds[n++] = {ffmpeg_.error_fd(), POLLIN, 0};
  if (::poll(fds, n, timeout_ms) < 0 && errno != EINTR) {
    fail(std::string("cannot wait for ffmpeg: ") + std::strerror(errno));
    return false;
  }
  // A program it started may hold the pipes open after it has ended, and
  // one that is stuck holds them full: neither is waited on for ever.
  if (ffmpeg_.exited()) {
    fail("ffmpeg stopped reading");
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (ffmpeg_.read_errors() > 0 || ffmpeg_.working()) {
    last_progress_ = now;
  } else if (now - last_progress_ > std::chrono::milliseconds(idle_ms_)) {
    stuck_ = true;
    fail("ffmpeg took nothing and did nothing for " + duration_text(idle_ms_) + ", and was ended");
    return false;
  }
  return true;
}

void VideoEncoder::pump(bool all) {
  BrokenPipeHeld held;
  while (write_some(frames_) && write_some(sound_)) {
    ffmpeg_.read_errors();
    if (all) {
      // The end of an input tells ffmpeg it has all of it; one closed as
      // soon as it is written keeps ffmpeg from waiting on it for more.
      for (Pipe* pipe : {&frames_, &sound_})
        if (pipe->fd >= 0 && queued_bytes(*pipe) == 0) {
          ::close(pipe->fd);
          pipe->fd = -1;
        }
      if (frames_.fd < 0 && sound_.fd < 0) break;
      if (!wait_for_room(k_recheck_ms)) break;
      continue;
    }
    const bool frames_full = over_bound(frames_), sound_full = over_bound(sound_);
    if (!frames_full && !sound_full) break;
    // While ffmpeg waits for more of one input it may take no more of the
    // other (it does so while it ends): then the run goes on to make more
    // of the one it waits for, up to a hard bound.
    const bool other_starving =
        (frames_full && starving(sound_)) || (sound_full && starving(frames_));
    if (other_starving && queued_bytes(frames_) + queued_bytes(sound_) < k_most_queued_bytes) break;
    // Looked at again after a while: ffmpeg may empty the other pipe and
    // wait on it without a sign on the pipes waited for.
    if (!wait_for_room(k_recheck_ms)) break;
  }
  if (pipe_broken_) held.raised();
}

void VideoEncoder::fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  failure_ = why;
}

void VideoEncoder::close_pipes() {
  for (Pipe* pipe : {&frames_, &sound_}) {
    if (pipe->fd >= 0) ::close(pipe->fd);
    pipe->fd = -1;
    pipe->frames.clear();
    pipe->bytes.clear();
    pipe->offset = 0;
  }
}

bool VideoEncoder::finish(std::string& error) {
  if (!ffmpeg_.running()) {
    error = "ffmpeg is not running";
    return false;
  }
  if (!failed_) pump(true);
  close_pipes();
  if (stuck_) {
    ffmpeg_.kill();
    error = failure_;
    const std::string said = ffmpeg_.last_error_line();
    if (!said.empty()) error += ": " + said;
    return false;
  }
  std::string ended;
  const bool exited_well = ffmpeg_.wait(ended, idle_ms_);
  if (!failed_ && exited_well) return true;
  // How ffmpeg ended says more than the pipe it closed on us.
  error = exited_well ? failure_ : ended;
  const std::string said = ffmpeg_.last_error_line();
  if (!said.empty()) error += ": " + said;
  return false;
}

void VideoEncoder::abandon() {
  close_pipes();
  ffmpeg_.kill();
}

}  // namespace marquee::exports
