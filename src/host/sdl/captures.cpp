#include "host/sdl/captures.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "export/frame_image.h"
#include "export/gif_encoder.h"
#include "export/png_frames.h"
#include "files/new_file.h"
#include "files/temporaries.h"

namespace marquee::sdl_host {

namespace {

// Copies in the writer's hands at most: about 7 MB, some two seconds of a
// GIF. A writer that falls that far behind ends the GIF rather than let
// the window wait for it.
constexpr size_t k_most_frames = 96;

std::string stem_of(uint32_t frame) { return files::numbered_file_name("marquee-", frame, ""); }

}  // namespace

std::string capture_folder() {
  const char* dir = std::getenv("MARQUEE_CAPTURE_DIR");
  return dir != nullptr && *dir != 0 ? std::string(dir) : std::string(".");
}

// The writer thread's side: the PNG encoder and the GIF being made.
class Captures::Writer {
 public:
  explicit Writer(Captures& owner) : owner_(owner) {}

  void screenshot(const hw::Frame& frame) {
    std::string error, placed;
    files::NewFile file(owner_.folder_);
    if (!png_.encode(frame, error) || !file.open(error) || !write(file, png_.png(), error) ||
        !file.place(stem_of(frame.number), ".png", placed, error)) {
      owner_.print("frame " + std::to_string(frame.number) + " was not written: " + error);
      return;
    }
    owner_.print("frame " + std::to_string(frame.number) + " written to " + placed);
  }

  void gif_start(uint32_t first, uint32_t recording) {
    first_ = first;
    recording_ = recording;
    error_.clear();
    file_ = std::make_unique<files::NewFile>(owner_.folder_);
    if (!file_->open(error_)) {
      fail();
      return;
    }
    encoder_ = std::make_unique<exports::GifEncoder>(file_->stream(), width_, height_);
  }

  void gif_frame(const hw::Frame& frame) {
    if (encoder_ == nullptr) return;
    // The GIF's clock starts with its first capture, as a run's with capture 1.
    const std::optional<uint64_t> start_cs = clock_.frame_start_cs(frame.number - first_ + 1);
    if (!start_cs || !encoder_->keeps(*start_cs)) return;
    exports::frame_to_indexed(frame, native_);
    exports::scale_indexed(native_, width_, height_, scaled_);
    encoder_->add(scaled_, *start_cs);
    if (encoder_->failed()) {
      encoder_->finish(0, error_);
      fail();
    }
  }

  void gif_end(uint32_t last) {
    // Without an encoder the GIF has failed, and that was said.
    if (encoder_ == nullptr) return;
    std::string placed;
    const bool ok = encoder_->finish(exports::GifClock::end_cs(last - first_ + 1), error_) &&
                    file_->place(stem_of(first_), ".gif", placed, error_);
    encoder_.reset();
    file_.reset();
    if (!ok) {
      report_failure();
      return;
    }
    owner_.print("frames " + std::to_string(first_) + " to " + std::to_string(last) +
                 " written to " + placed);
  }

 private:
  static bool write(files::NewFile& file, std::span<const uint8_t> bytes, std::string& error) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size()) return true;
    error = "cannot write (disk full?)";
    return false;
  }

  // The GIF cannot be written: the frames still on their way are dropped
  // and the presenting thread sends no more.
  void fail() {
    encoder_.reset();
    file_.reset();
    {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.failed_recording_ = recording_;
    }
    report_failure();
  }

  void report_failure() {
    owner_.print("the GIF from frame " + std::to_string(first_) + " was not written: " + error_);
  }

  Captures& owner_;
  exports::PngFrameEncoder png_{0};
  const uint32_t width_ = exports::k_gif_default_scale * exports::k_scale_unit_width;
  const uint32_t height_ = exports::k_gif_default_scale * exports::k_scale_unit_height;
  exports::GifClock clock_{exports::k_gif_default_fps};
  uint32_t first_ = 0;
  uint32_t recording_ = 0;
  std::unique_ptr<files::NewFile> file_;
  std::unique_ptr<exports::GifEncoder> encoder_;
  exports::IndexedImage native_, scaled_;
  std::string error_;
};

Captures::Captures(std::string program_name, std::string folder)
    : program_name_(std::move(program_name)), folder_(std::move(folder)) {}

Captures::~Captures() { finish(); }

void Captures::print(const std::string& line) const {
  std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), line.c_str());
}

std::unique_ptr<hw::Frame> Captures::copy_of(const hw::Frame& frame) {
  std::unique_ptr<hw::Frame> copy;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (frames_out_ >= k_most_frames) return nullptr;
    ++frames_out_;
    if (!spare_.empty()) {
      copy = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (copy == nullptr) copy = std::make_unique<hw::Frame>();
  *copy = frame;
  return copy;
}

void Captures::send(Job job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void Captures::on_frame(const hw::Frame& frame, bool screenshot, bool toggle) {
  if (screenshot) take_screenshot(frame);
  if (toggle && recording_) {
    record(frame);
    end_recording();
    return;
  }
  if (toggle) start_recording(frame);
  if (recording_) record(frame);
}

void Captures::take_screenshot(const hw::Frame& frame) {
  if (auto copy = copy_of(frame)) {
    send({Kind::screenshot, std::move(copy), frame.number});
    return;
  }
  print("frame " + std::to_string(frame.number) +
        " was not written: the captures before it are still being written; press F12 again in "
        "a moment");
}

void Captures::start_recording(const hw::Frame& frame) {
  recording_ = true;
  ++recording_id_;
  first_recorded_ = last_recorded_ = frame.number;
  send({Kind::gif_start, nullptr, frame.number, recording_id_});
  print("recording a GIF from frame " + std::to_string(frame.number) +
        "; Shift+F12 again stops it");
}

void Captures::record(const hw::Frame& frame) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_recording_ == recording_id_) {
      // The writer has said why; nothing more goes to it.
      recording_ = false;
      return;
    }
  }
  // Only the captures a GIF frame shows go to the writer.
  if (frame.number < first_recorded_) return;
  if (clock_.frame_start_cs(frame.number - first_recorded_ + 1)) {
    auto copy = copy_of(frame);
    if (copy == nullptr) {
      print("the GIF could not keep up with the show; it ends at frame " +
            std::to_string(last_recorded_));
      end_recording();
      return;
    }
    send({Kind::gif_frame, std::move(copy), frame.number, recording_id_});
  }
  last_recorded_ = frame.number;
}

void Captures::end_recording() {
  if (!recording_) return;
  recording_ = false;
  send({Kind::gif_end, nullptr, last_recorded_, recording_id_});
}

void Captures::finish() {
  end_recording();
  if (!thread_.joinable()) return;
  send({Kind::quit, nullptr, 0, 0});
  thread_.join();
}

void Captures::run() {
  // The ending signals are the presenting thread's to handle.
  sigset_t held;
  sigemptyset(&held);
  for (int s : files::k_ending_signals) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  Writer writer(*this);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    switch (job.kind) {
      case Kind::screenshot: writer.screenshot(*job.frame); break;
      case Kind::gif_start: writer.gif_start(job.number, job.recording); break;
      case Kind::gif_frame: writer.gif_frame(*job.frame); break;
      case Kind::gif_end: writer.gif_end(job.number); break;
      case Kind::quit: return;
    }
    if (job.frame != nullptr) {
      const std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(job.frame));
      --frames_out_;
    }
  }
}

}  // namespace marquee::sdl_host
