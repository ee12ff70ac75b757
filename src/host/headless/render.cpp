#include "host/headless/render.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "core/metadata.h"
#include "files/output_set.h"
#include "files/temporaries.h"
#include "host/headless/gif_output.h"
#include "host/headless/image_outputs.h"
#include "host/headless/progress.h"
#include "host/headless/video_output.h"
#include "hw/machine.h"

namespace marquee {

namespace {

// The exit code for an output the set refused; 0 when it was taken.
int refusal_status(OutputCheck check) {
  switch (check) {
    case OutputCheck::ok: return 0;
    case OutputCheck::unusable: return 1;
    case OutputCheck::conflict: return 2;
  }
  return 1;
}

}  // namespace

int render(PresentationData& data, const RenderRequest& request, std::string& error) {
  TemporariesRemovedOnSignals signals;
  OutputSet outputs;
  for (const std::string& input : request.input_paths) outputs.add_input(input);
  // The outputs in a fixed order; index_of[i] is where output i sits.
  const std::string* paths[] = {&request.dump_path, &request.speaker_log_path, &request.stdout_path,
                                &request.wav_path,  &request.gif_path,         &request.video_path};
  std::optional<size_t> index_of[std::size(paths)];
  for (size_t i = 0; i < std::size(paths); ++i) {
    if (paths[i]->empty()) continue;
    index_of[i] = outputs.size();
    if (const int status = refusal_status(outputs.add(*paths[i], error))) return status;
  }
  // The screenshots follow those; the PNG folder is the set's folder 0.
  const size_t first_screenshot = outputs.size();
  for (const auto& [frame, path] : request.screenshots) {
    // A run that stops before the frame cannot take it: said before it runs.
    if (request.run.frames && frame > *request.run.frames) {
      error = "--screenshot " + std::to_string(frame) + " " + path +
              ": the run stops after frame " + std::to_string(*request.run.frames) +
              "; give a frame from 1 to " + std::to_string(*request.run.frames) +
              " or more --frames; nothing was written";
      return 1;
    }
    if (const int status = refusal_status(outputs.add(path, error))) return status;
  }
  if (!request.png_dir.empty()) {
    const OutputCheck check =
        outputs.add_folder(request.png_dir, k_png_frame_prefix, k_png_frame_suffix, error);
    if (const int status = refusal_status(check)) return status;
  }
  std::string ffmpeg;
  if (!request.video_path.empty()) {
    // Known before anything is written: the run would be for nothing.
    ffmpeg = find_on_path("ffmpeg");
    if (ffmpeg.empty()) {
      error = request.video_path + ": " + ffmpeg_missing_message();
      return 1;
    }
  }
  if (!outputs.open(error)) return 1;
  const auto [dump, speaker_log, standard_output, wav, gif, video_index] = index_of;

  HeadlessOptions options = request.run;
  options.keep_speaker_events = false;
  std::optional<FrameDumpWriter> dump_writer;
  if (dump) {
    dump_writer.emplace(outputs.stream(*dump));
    options.consumers.push_back(&*dump_writer);
  }
  std::optional<SpeakerLogWriter> log_writer;
  if (speaker_log) {
    log_writer.emplace(outputs.stream(*speaker_log));
    options.speaker_consumers.push_back(&*log_writer);
  }
  std::optional<WavStream> wav_stream;
  if (wav) {
    AtomicFile& file = outputs.file(*wav);
    // Without a key the show never ends, so --frames alone gives its length.
    std::optional<uint64_t> known_samples;
    if (!file.seekable() && options.frames && options.key_frames.empty())
      known_samples = audio::samples_before(hw::retrace_start(*options.frames));
    wav_stream.emplace(file.stream(), file.seekable(), request.speaker_filter, known_samples);
    options.speaker_consumers.push_back(&*wav_stream);
  }
  // PNG images are at their native size unless --scale asks otherwise.
  const uint32_t image_scale = request.scale.value_or(0);
  std::optional<PngFolderWriter> png_writer;
  if (!request.png_dir.empty()) {
    png_writer.emplace(outputs.folder(0), image_scale);
    options.consumers.push_back(&*png_writer);
  }
  std::optional<ScreenshotWriter> screenshot_writer;
  if (!request.screenshots.empty()) {
    std::vector<ScreenshotWriter::Shot> shots;
    for (size_t i = 0; i < request.screenshots.size(); ++i)
      shots.push_back({request.screenshots[i].first, outputs.stream(first_screenshot + i),
                       request.screenshots[i].second});
    screenshot_writer.emplace(std::move(shots), image_scale);
    options.consumers.push_back(&*screenshot_writer);
  }
  std::optional<GifOutput> gif_output;
  if (gif) {
    gif_output.emplace(outputs.stream(*gif), request.scale.value_or(k_gif_default_scale),
                       request.fps.value_or(k_gif_default_fps), show_caption(data.metadata));
    options.consumers.push_back(&*gif_output);
  }
  std::optional<ProgressLine> progress;
  if (!request.quiet && ::isatty(STDERR_FILENO) == 1) {
    // Without a key the show runs to --frames; a key may end it sooner.
    progress.emplace(stderr, RunLength{options.frames, !options.key_frames.empty()});
    options.on_capture = [&progress](uint32_t frame) { progress->on_capture(frame); };
  }
  std::optional<VideoOutput> video;
  if (video_index) {
    video.emplace();
    if (!video->start(ffmpeg, outputs.file(*video_index), request.video_path, request.scale,
                      request.fps, data.metadata, error))
      return 1;
    options.consumers.push_back(&*video);
    options.speaker_consumers.push_back(&*video);
  }
  const HeadlessResult result = run_headless(data, options);
  if (progress) progress->clear();

  // The first output that could not be written, by the name it was given.
  const std::string* failed = nullptr;
  if (dump_writer && dump_writer->failed()) failed = &request.dump_path;
  if (!failed && log_writer && log_writer->failed()) failed = &request.speaker_log_path;
  if (!failed && standard_output && !result.standard_output.empty()) {
    const size_t n = result.standard_output.size();
    if (std::fwrite(result.standard_output.data(), 1, n, outputs.stream(*standard_output)) != n)
      failed = &request.stdout_path;
  }
  if (!failed && wav_stream && !wav_stream->finish(hw::retrace_start(result.last_frame), error))
    return 1;
  if (!failed && gif_output && !gif_output->finish(result.last_frame, error)) {
    error = request.gif_path + ": " + error + "; nothing was written";
    return 1;
  }
  if (!failed && video && !video->finish(error)) return 1;
  if (failed) {
    error = *failed + ": cannot write (disk full?); nothing was written";
    return 1;
  }
  if (png_writer && png_writer->failed()) {
    error = png_writer->error() + "; nothing was written";
    return 1;
  }
  if (screenshot_writer && !screenshot_writer->finish(result.last_frame, error)) return 1;
  if (!outputs.commit(error)) return 1;

  if (!request.quiet) {
    std::vector<std::string> written;
    for (const std::string* p : paths)
      if (!p->empty()) written.push_back(*p);
    if (png_writer)
      written.push_back(request.png_dir + (request.png_dir.back() == '/' ? "" : "/") + " (" +
                        std::to_string(outputs.folder(0).files_written()) + " PNG)");
    for (const auto& shot : request.screenshots) written.push_back(shot.second);
    if (!written.empty())
      std::fprintf(stderr, "%s\n", summary_text(result.last_frame, written).c_str());
  }
  return 0;
}

}  // namespace marquee
