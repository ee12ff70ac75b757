// Captures taken from the window: F12 writes the frame on the screen as a
// PNG, as `render --screenshot` writes it, and Shift+F12 starts and stops a
// GIF of what plays, as `render --gif` makes it (twice 320x240, 50 frames
// a second). They go into the working folder, or MARQUEE_CAPTURE_DIR, as
// marquee-NNNNNN.png and marquee-NNNNNN.gif after the first frame they
// show, never in place of a file that is there.
//
// The presenting thread only copies the frames a capture needs; a thread
// of its own encodes and writes them, so the window never waits for a
// file. Nothing of this exists until the first capture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/gif_timing.h"
#include "hw/frame.h"

namespace marquee::sdl_host {

// The folder captures go into: MARQUEE_CAPTURE_DIR when set, else the
// working folder.
std::string capture_folder();

class Captures {
 public:
  // program_name goes in front of every line; folder is where files go.
  Captures(std::string program_name, std::string folder);
  ~Captures();  // finish()
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;

  // The frame just presented, after the keys of its retrace: screenshot
  // when F12 was pressed, toggle when Shift+F12 was (a GIF starts with this
  // frame, or ends with it). Called for every frame; returns at once.
  void on_frame(const hw::Frame& frame, bool screenshot, bool toggle);
  // Ends a GIF being made with the last frame it was given (the show it
  // was taken from has stopped).
  void end_recording();
  bool recording() const { return recording_; }
  // Ends a GIF being made, then waits until every capture is written.
  void finish();

 private:
  enum class Kind { screenshot, gif_start, gif_frame, gif_end, quit };
  struct Job {
    Kind kind = Kind::quit;
    std::unique_ptr<hw::Frame> frame;  // screenshot, gif_frame
    uint32_t number = 0;               // the frame, or the GIF's last one for gif_end
    uint32_t recording = 0;            // which GIF, for gif_start
  };
  class Writer;

  // A copy of frame for the writer; null when the writer has too many in
  // hand already.
  std::unique_ptr<hw::Frame> copy_of(const hw::Frame& frame);
  void send(Job job);
  void take_screenshot(const hw::Frame& frame);
  void start_recording(const hw::Frame& frame);
  void record(const hw::Frame& frame);
  void run();
  void print(const std::string& line) const;

  std::string program_name_;
  std::string folder_;
  // Presenting thread.
  bool recording_ = false;
  uint32_t first_recorded_ = 0;
  uint32_t last_recorded_ = 0;
  uint32_t recording_id_ = 0;  // counts the GIFs started
  exports::GifClock clock_{exports::k_gif_default_fps};
  // Shared with the writer.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::unique_ptr<hw::Frame>> spare_;
  size_t frames_out_ = 0;          // copies made and not yet given back
  uint32_t failed_recording_ = 0;  // the last GIF that could not be written
  std::thread thread_;
};

}  // namespace marquee::sdl_host
