// What a render says on standard error: a progress line rewritten in place
// while it runs (only on a terminal), and one line at the end of what was
// written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace marquee::headless {

// The show time of n frames, n/70 s, as m:ss.cc (h:mm:ss.cc from an hour),
// rounded down to the hundredth.
std::string show_time_text(uint64_t frames);

// How far a run is: "frame 1234 of 9000, 2345 frames/s, 0:03 left". The time left
// needs the run's length: known exactly (--frames without a key), or at
// most (--frames with a key, which may end the show sooner): "at most 0:03
// left"; none without --frames.
struct RunLength {
  std::optional<uint32_t> frames;
  bool at_most = false;
};
std::string progress_text(uint32_t frame, double seconds, const RunLength& length);

// "wrote 700 frames (0:10.00 of show): out/frames/ (700 PNG), shot.png".
std::string summary_text(uint32_t frames, const std::vector<std::string>& outputs);

// The progress line on a terminal, at most ten times a second.
class ProgressLine {
 public:
  ProgressLine(std::FILE* terminal, RunLength length);
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Capture `frame` has been taken and written.
  void on_capture(uint32_t frame);
  // Removes the line, so that what is printed next starts a clean line.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* terminal_;
  RunLength length_;
  Clock::time_point start_;
  Clock::time_point last_shown_;
  bool shown_ = false;
};

}  // namespace marquee::headless
