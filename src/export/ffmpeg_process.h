// The ffmpeg program as a child process: found on the PATH, started with an
// argument vector (no shell ever reads a name), in a process group of its
// own so that a Ctrl-C at the terminal reaches only us, and ended with us
// when a signal ends the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marquee::exports {

// The first executable file `program` in a folder of the PATH; empty when
// there is none. An empty PATH entry (the working folder, to a shell) is
// not searched, so that a file dropped where the tool happens to run is
// never taken for ffmpeg.
std::string find_on_path(std::string_view program);

// A pipe whose ends are above the standard streams, closed on exec: with
// standard error closed, a message printed for it would otherwise go down
// the pipe. False with errno set when it cannot be made.
bool make_pipe(int (&fds)[2]);

// What to tell someone whose PATH has no ffmpeg.
std::string ffmpeg_missing_message();

// A wait of ms milliseconds in words: "30 s", or "500 ms".
std::string duration_text(int ms);

class FfmpegProcess {
 public:
  FfmpegProcess() = default;
  ~FfmpegProcess();  // ends a child still running
  FfmpegProcess(const FfmpegProcess&) = delete;
  FfmpegProcess& operator=(const FfmpegProcess&) = delete;

  // Starts program (a path) with argv. Each pair gives one of our
  // descriptors and the number the child has it as; its standard input and
  // output are /dev/null and its standard error comes back to us. While it
  // runs, SIGINT, SIGTERM, SIGHUP and SIGPIPE end it before the handlers
  // that were there act. One child at a time.
  bool start(const std::string& program, const std::vector<std::string>& argv,
             const std::vector<std::pair<int, int>>& descriptors, std::string& error);
  bool running() const { return pid_ > 0; }

  // Its standard error, to poll for reading; -1 once it has ended.
  int error_fd() const { return error_fd_; }
  // Keeps what can be read of its standard error now (the last few
  // kilobytes of it). Returns how many bytes came.
  size_t read_errors();
  // The last line it wrote to its standard error, empty if none, with
  // every control character written out as an escape for the terminal.
  std::string last_error_line() const;

  // Whether it has exited. It is not reaped yet, so that what it left
  // running in its process group can still be ended with it.
  bool exited() const;
  // Whether it did anything since the last call: wrote to its standard
  // error or used processor time. A program that neither reads its input
  // nor works is stuck.
  bool working();

  // Waits for it to exit, reading its standard error; then takes what it
  // left in the pipe for a moment (something it started may hold the pipe
  // open for ever), ends whatever is left of its process group and reaps
  // it. One that does nothing (working() false) for idle_ms is killed.
  // Returns true when it exited with status 0, otherwise false with error
  // saying how it ended.
  bool wait(std::string& error, int idle_ms);
  // Kills its process group and waits for it.
  void kill();

 private:
  void reap();
  uint64_t cpu_ticks() const;

  pid_t pid_ = -1;
  int error_fd_ = -1;
  std::string errors_;      // the end of its standard error
  size_t errors_read_ = 0;  // bytes of it read, all told
  size_t errors_seen_ = 0;  // of which working() has seen
  uint64_t ticks_seen_ = 0;
};

}  // namespace marquee::exports
