// A video made by ffmpeg from the frames and the sound of a run: both are
// written to it on two pipes, each in time order, as the run makes them.
//
// ffmpeg reads each input when it needs more of it, so neither pipe may
// wait on the other: writes never block, and when more is queued than the
// bound the encoder waits in poll() on both pipes at once, writing to
// whichever takes more. It never waits on one pipe while the other is
// empty with nothing queued for it (ffmpeg may be waiting for that one,
// and take no more of this one until it has it): the run goes on and makes
// more of both, up to a hard bound. A frame is queued by reference, so a
// capture shown by several video frames is held once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "export/ffmpeg_process.h"
#include "export/video_format.h"

namespace marquee::exports {

using FrameBytes = std::shared_ptr<const std::vector<uint8_t>>;

// How long ffmpeg may take nothing and do nothing (no message, no
// processor time) before it is taken for stuck and ended: far longer than
// any encoder works on a frame or a file's end without a sign.
inline constexpr int k_ffmpeg_idle_ms = 30'000;

class VideoEncoder {
 public:
  explicit VideoEncoder(int idle_ms = k_ffmpeg_idle_ms) : idle_ms_(idle_ms) {}
  ~VideoEncoder();  // a video not finished is abandoned, ffmpeg ended
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Starts ffmpeg (the program at ffmpeg_path) making settings' video;
  // output_fd is the descriptor it writes when settings has no path.
  bool start(const std::string& ffmpeg_path, const VideoSettings& settings, int output_fd,
             std::string& error);

  // One video frame, width * height * 3 bytes of RGB, top row first.
  void push_frame(FrameBytes rgb);
  // The next samples of the sound.
  void push_samples(const int16_t* samples, size_t count);
  // True once ffmpeg has stopped taking what it is given.
  bool failed() const { return failed_; }

  // Writes everything queued, ends both inputs and waits for ffmpeg to
  // finish the file. False with error (ffmpeg's own last word in it) when
  // any of that failed.
  bool finish(std::string& error);
  // Ends ffmpeg without finishing the file.
  void abandon();

 private:
  struct Pipe {
    int fd = -1;
    std::deque<FrameBytes> frames;  // the frames pipe: whole frames
    std::vector<uint8_t> bytes;     // the sound pipe: samples as bytes
    size_t offset = 0;              // into the front frame, or into bytes
  };

  // Writes what each pipe takes: until the queues are within their
  // bounds, or with `all` until everything is written and both inputs are
  // ended.
  void pump(bool all);
  bool write_some(Pipe& pipe);
  // Waits up to timeout_ms for room or a message; false, after failing,
  // when ffmpeg has ended or been idle too long.
  bool wait_for_room(int timeout_ms);
  size_t queued_bytes(const Pipe& pipe) const;
  bool over_bound(const Pipe& pipe) const;
  // Nothing queued for the pipe and nothing in it: ffmpeg may be waiting.
  bool starving(const Pipe& pipe) const;
  void fail(const std::string& why);
  void close_pipes();

  FfmpegProcess ffmpeg_;
  Pipe frames_;
  Pipe sound_;
  bool failed_ = false;
  bool pipe_broken_ = false;  // a write raised SIGPIPE
  bool stuck_ = false;        // idle too long: it is ended, not waited for
  std::string failure_;
  int idle_ms_;
  std::chrono::steady_clock::time_point last_progress_;
};

}  // namespace marquee::exports
