#include "host/headless/render.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "audio/speaker_synth.h"
#include "audio/wav_writer.h"
#include "files/atomic_file.h"

namespace marquee {

namespace {

std::string hours_and_minutes(uint64_t samples) {
  const uint64_t minutes = samples / (uint64_t{audio::k_sample_rate_hz} * 60);
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// The speaker's sound from t = 0 to end_units, streamed in blocks.
bool write_wav(std::FILE* out, const std::vector<SpeakerEvent>& events, uint64_t end_units,
               bool speaker_filter) {
  audio::SpeakerSynth synth(speaker_filter);
  for (const SpeakerEvent& e : events) synth.push(e.t_units, e.state);
  const uint64_t total = audio::samples_before(end_units);
  audio::WavWriter wav(out, audio::k_sample_rate_hz, static_cast<uint32_t>(total));
  std::vector<int16_t> block(8192);
  while (synth.next_sample() < total) {
    const std::size_t n = synth.render_until(end_units, block.data(), block.size());
    if (n == 0 || !wav.write(block.data(), n)) break;
  }
  return wav.complete();
}

bool write_bytes(AtomicFile& file, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, file.stream()) == size;
}

}  // namespace

std::string wav_capacity_text() { return hours_and_minutes(audio::k_wav_max_samples); }

bool wav_holds_run_to(uint64_t end_units) {
  return audio::samples_before(end_units) <= audio::k_wav_max_samples;
}

int render(PresentationData& data, const RenderRequest& request, std::string& error) {
  std::unique_ptr<AtomicFile> dump, speaker_log, standard_output, wav;
  const std::pair<std::unique_ptr<AtomicFile>*, const std::string*> outputs[] = {
      {&dump, &request.dump_path},
      {&speaker_log, &request.speaker_log_path},
      {&standard_output, &request.stdout_path},
      {&wav, &request.wav_path}};
  for (const auto& [file, path] : outputs) {
    if (path->empty()) continue;
    *file = std::make_unique<AtomicFile>(*path);
    if (!(*file)->open(error)) return 1;
  }

  HeadlessOptions options = request.run;
  std::optional<FrameDumpWriter> dump_writer;
  if (dump) {
    dump_writer.emplace(dump->stream());
    options.consumers.push_back(&*dump_writer);
  }
  const HeadlessResult result = run_headless(data, options);

  bool ok = !dump_writer || dump_writer->ok();
  if (speaker_log) {
    const std::string log = format_speaker_log(result.speaker_events);
    ok = ok && write_bytes(*speaker_log, log.data(), log.size());
  }
  if (standard_output && !result.standard_output.empty())
    ok = ok && write_bytes(*standard_output, result.standard_output.data(),
                           result.standard_output.size());
  if (wav) {
    const uint64_t end_units = hw::retrace_start(result.last_frame);
    if (!wav_holds_run_to(end_units)) {
      error = "the run lasted longer than a WAV file holds (" + wav_capacity_text() +
              "); give --frames to stop it sooner; nothing was written";
      return 1;
    }
    ok = ok && write_wav(wav->stream(), result.speaker_events, end_units, request.speaker_filter);
  }
  if (!ok) {
    error = "cannot write the outputs (disk full?); nothing was written";
    return 1;
  }
  std::vector<std::string> committed;
  for (const auto& [file, path] : outputs) {
    if (!*file) continue;
    if (!(*file)->commit(error)) {
      for (const std::string& p : committed) std::remove(p.c_str());
      return 1;
    }
    committed.push_back(*path);
  }
  return 0;
}

}  // namespace marquee
