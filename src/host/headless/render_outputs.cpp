#include "host/headless/render_outputs.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "export/ffmpeg_process.h"
#include "host/headless/gif_output.h"
#include "host/headless/image_outputs.h"
#include "host/headless/speaker_outputs.h"
#include "host/headless/video_output.h"
#include "hw/machine.h"

namespace marquee::headless {

namespace {

// A file output: one file of the set, named as it was given.
class FileOutput : public RenderOutput {
 public:
  explicit FileOutput(std::string name) : name_(std::move(name)) {}
  files::OutputCheck claim_files(files::OutputSet& set, std::string& error) override {
    index_ = set.size();
    return set.add(name_, error);
  }
  void name_written(files::OutputSet&, std::vector<std::string>& names) const override {
    names.push_back(name_);
  }

 protected:
  // A write during the run failed; a full disk or device is the usual cause.
  bool cannot_write(std::string& error) const {
    error = name_ + ": cannot write (disk full?); nothing was written";
    return false;
  }

  std::string name_;
  size_t index_ = 0;  // in the set
};

// --dump: every frame as a record.
class DumpFile : public FileOutput {
 public:
  using FileOutput::FileOutput;
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string&) override {
    writer_.emplace(set.stream(index_));
    run.consumers.push_back(&*writer_);
    return true;
  }
  bool finish(const HeadlessResult&, std::string& error) override {
    return !writer_->failed() || cannot_write(error);
  }

 private:
  std::optional<FrameDumpWriter> writer_;
};

// --speaker-log: a line at t = 0 and at every speaker change.
class SpeakerLogFile : public FileOutput {
 public:
  using FileOutput::FileOutput;
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string&) override {
    writer_.emplace(set.stream(index_));
    run.speaker_consumers.push_back(&*writer_);
    return true;
  }
  bool finish(const HeadlessResult&, std::string& error) override {
    return !writer_->failed() || cannot_write(error);
  }

 private:
  std::optional<SpeakerLogWriter> writer_;
};

// --stdout: what the program wrote, known once it has run.
class StandardOutputFile : public FileOutput {
 public:
  using FileOutput::FileOutput;
  bool start(files::OutputSet& set, HeadlessOptions&, std::string&) override {
    out_ = set.stream(index_);
    return true;
  }
  bool finish(const HeadlessResult& result, std::string& error) override {
    const size_t n = result.standard_output.size();
    if (n == 0 || std::fwrite(result.standard_output.data(), 1, n, out_) == n) return true;
    return cannot_write(error);
  }

 private:
  std::FILE* out_ = nullptr;
};

// --wav: the speaker's sound to the last capture.
class WavFile : public FileOutput {
 public:
  WavFile(std::string name, bool speaker_filter)
      : FileOutput(std::move(name)), speaker_filter_(speaker_filter) {}
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string&) override {
    files::AtomicFile& file = set.file(index_);
    // Without a key the show never ends, so --frames alone gives its length.
    std::optional<uint64_t> known_samples;
    if (!file.seekable() && run.frames && run.key_frames.empty())
      known_samples = audio::samples_before(hw::retrace_start(*run.frames));
    stream_.emplace(file.stream(), file.seekable(), speaker_filter_, known_samples);
    run.speaker_consumers.push_back(&*stream_);
    return true;
  }
  bool finish(const HeadlessResult& result, std::string& error) override {
    return stream_->finish(hw::retrace_start(result.last_frame), error);
  }

 private:
  bool speaker_filter_;
  std::optional<WavStream> stream_;
};

// --gif: the captures resampled to the GIF's frame rate.
class GifFile : public FileOutput {
 public:
  GifFile(std::string name, uint32_t scale, uint32_t fps, std::string comment)
      : FileOutput(std::move(name)), scale_(scale), fps_(fps), comment_(std::move(comment)) {}
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string&) override {
    gif_.emplace(set.stream(index_), scale_, fps_, std::move(comment_));
    run.consumers.push_back(&*gif_);
    return true;
  }
  bool finish(const HeadlessResult& result, std::string& error) override {
    if (gif_->finish(result.last_frame, error)) return true;
    error = name_ + ": " + error + "; nothing was written";
    return false;
  }

 private:
  uint32_t scale_, fps_;
  std::string comment_;
  std::optional<GifOutput> gif_;
};

// --video: pictures and sound through ffmpeg.
class VideoFile : public FileOutput {
 public:
  VideoFile(std::string name, std::optional<uint32_t> scale, std::optional<uint32_t> fps,
            const Metadata& metadata)
      : FileOutput(std::move(name)), scale_(scale), fps_(fps), metadata_(metadata) {}
  bool ready(std::string& error) override {
    ffmpeg_ = exports::find_on_path("ffmpeg");
    if (!ffmpeg_.empty()) return true;
    error = name_ + ": " + exports::ffmpeg_missing_message();
    return false;
  }
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string& error) override {
    video_.emplace();
    if (!video_->start(ffmpeg_, set.file(index_), name_, scale_, fps_, metadata_, error))
      return false;
    run.consumers.push_back(&*video_);
    run.speaker_consumers.push_back(&*video_);
    return true;
  }
  bool finish(const HeadlessResult&, std::string& error) override { return video_->finish(error); }

 private:
  std::optional<uint32_t> scale_, fps_;
  const Metadata& metadata_;
  std::string ffmpeg_;
  std::optional<VideoOutput> video_;
};

// --png: a folder of one PNG a frame.
class PngFolder : public RenderOutput {
 public:
  PngFolder(std::string name, uint32_t scale) : name_(std::move(name)), scale_(scale) {}
  files::OutputCheck claim_folders(files::OutputSet& set, std::string& error) override {
    index_ = set.folder_count();
    return set.add_folder(name_, k_png_frame_prefix, k_png_frame_suffix, error);
  }
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string&) override {
    writer_.emplace(set.folder(index_), scale_);
    run.consumers.push_back(&*writer_);
    return true;
  }
  bool finish(const HeadlessResult&, std::string& error) override {
    if (!writer_->failed()) return true;
    error = writer_->error() + "; nothing was written";
    return false;
  }
  void name_written(files::OutputSet& set, std::vector<std::string>& names) const override {
    names.push_back(name_ + (name_.back() == '/' ? "" : "/") + " (" +
                    std::to_string(set.folder(index_).files_written()) + " PNG)");
  }

 private:
  std::string name_;
  uint32_t scale_;
  size_t index_ = 0;  // among the set's folders
  std::optional<PngFolderWriter> writer_;
};

// --screenshot, every one given: single frames as PNG files.
class Screenshots : public RenderOutput {
 public:
  Screenshots(std::vector<std::pair<uint32_t, std::string>> shots, uint32_t scale,
              std::optional<uint32_t> run_frames)
      : shots_(std::move(shots)), scale_(scale), run_frames_(run_frames) {}
  files::OutputCheck claim_files(files::OutputSet& set, std::string& error) override {
    first_ = set.size();
    for (const auto& [frame, path] : shots_) {
      // A run that stops before the frame cannot take it: said before it runs.
      if (run_frames_ && frame > *run_frames_) {
        error = "--screenshot " + std::to_string(frame) + " " + path +
                ": the run stops after frame " + std::to_string(*run_frames_) +
                "; give a frame from 1 to " + std::to_string(*run_frames_) +
                " or more --frames; nothing was written";
        return files::OutputCheck::unusable;
      }
      if (const files::OutputCheck check = set.add(path, error); check != files::OutputCheck::ok)
        return check;
    }
    return files::OutputCheck::ok;
  }
  bool start(files::OutputSet& set, HeadlessOptions& run, std::string&) override {
    std::vector<ScreenshotWriter::Shot> shots;
    for (size_t i = 0; i < shots_.size(); ++i)
      shots.push_back({shots_[i].first, set.stream(first_ + i), shots_[i].second});
    writer_.emplace(std::move(shots), scale_);
    run.consumers.push_back(&*writer_);
    return true;
  }
  bool finish(const HeadlessResult& result, std::string& error) override {
    return writer_->finish(result.last_frame, error);
  }
  void name_written(files::OutputSet&, std::vector<std::string>& names) const override {
    for (const auto& shot : shots_) names.push_back(shot.second);
  }

 private:
  std::vector<std::pair<uint32_t, std::string>> shots_;  // frame, file
  uint32_t scale_;
  std::optional<uint32_t> run_frames_;
  size_t first_ = 0;  // the first shot's index in the set
  std::optional<ScreenshotWriter> writer_;
};

}  // namespace

RenderOutputs outputs_of(const RenderRequest& request, const Metadata& metadata) {
  // PNG images are at their native size unless --scale asks otherwise.
  const uint32_t image_scale = request.scale.value_or(0);
  RenderOutputs outputs;
  auto add = [&outputs](auto output) { outputs.push_back(std::move(output)); };
  if (!request.dump_path.empty()) add(std::make_unique<DumpFile>(request.dump_path));
  if (!request.speaker_log_path.empty())
    add(std::make_unique<SpeakerLogFile>(request.speaker_log_path));
  if (!request.stdout_path.empty()) add(std::make_unique<StandardOutputFile>(request.stdout_path));
  if (!request.wav_path.empty())
    add(std::make_unique<WavFile>(request.wav_path, request.speaker_filter));
  if (!request.gif_path.empty())
    add(std::make_unique<GifFile>(
        request.gif_path, request.scale.value_or(exports::k_gif_default_scale),
        request.fps.value_or(exports::k_gif_default_fps), show_caption(metadata)));
  if (!request.video_path.empty())
    add(std::make_unique<VideoFile>(request.video_path, request.scale, request.fps, metadata));
  if (!request.png_dir.empty()) add(std::make_unique<PngFolder>(request.png_dir, image_scale));
  if (!request.screenshots.empty())
    add(std::make_unique<Screenshots>(request.screenshots, image_scale, request.run.frames));
  return outputs;
}

}  // namespace marquee::headless
