#include "host/headless/render.h"

#include <cstdio>
#include <optional>

#include "files/output_set.h"
#include "files/temporaries.h"
#include "host/headless/video_output.h"
#include "hw/machine.h"

namespace marquee {

int render(PresentationData& data, const RenderRequest& request, std::string& error) {
  TemporariesRemovedOnSignals signals;
  OutputSet outputs;
  if (!request.input_path.empty()) outputs.add_input(request.input_path);
  // The outputs in a fixed order; index_of[i] is where output i sits.
  const std::string* paths[] = {&request.dump_path, &request.speaker_log_path, &request.stdout_path,
                                &request.wav_path};
  std::optional<size_t> index_of[4];
  for (size_t i = 0; i < 4; ++i) {
    if (paths[i]->empty()) continue;
    index_of[i] = outputs.size();
    switch (outputs.add(*paths[i], error)) {
      case OutputCheck::ok: break;
      case OutputCheck::unusable: return 1;
      case OutputCheck::conflict: return 2;
    }
  }
  std::optional<size_t> video_index;
  std::string ffmpeg;
  if (!request.video_path.empty()) {
    video_index = outputs.size();
    switch (outputs.add(request.video_path, error)) {
      case OutputCheck::ok: break;
      case OutputCheck::unusable: return 1;
      case OutputCheck::conflict: return 2;
    }
    // Known before anything is written: the run would be for nothing.
    ffmpeg = find_on_path("ffmpeg");
    if (ffmpeg.empty()) {
      error = request.video_path + ": " + ffmpeg_missing_message();
      return 1;
    }
  }
  if (!outputs.open(error)) return 1;
  const auto [dump, speaker_log, standard_output, wav] = index_of;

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
  std::optional<VideoOutput> video;
  if (video_index) {
    video.emplace();
    if (!video->start(ffmpeg, outputs.file(*video_index), request.video_path, request.scale,
                      request.fps, error))
      return 1;
    options.consumers.push_back(&*video);
    options.speaker_consumers.push_back(&*video);
  }
  const HeadlessResult result = run_headless(data, options);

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
  if (!failed && video && !video->finish(error)) return 1;
  if (failed) {
    error = *failed + ": cannot write (disk full?); nothing was written";
    return 1;
  }
  return outputs.commit(error) ? 0 : 1;
}

}  // namespace marquee
