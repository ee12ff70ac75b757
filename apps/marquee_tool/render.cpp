#include <cstdio>
#include <memory>
#include <optional>

#include "audio/speaker_synth.h"
#include "audio/wav_writer.h"
#include "commands.h"
#include "files/atomic_file.h"
#include "host/headless/headless.h"

namespace marquee::tool {

namespace {

constexpr const char* k_render_help =
    "usage: marquee-tool render [FILE.mqp] [--frames N] [--key-at K]... [--bios-ticks N]\n"
    "                           [--dump FILE] [--speaker-log FILE] [--stdout FILE]\n"
    "                           [--wav FILE [--speaker-filter on|off]]\n\n"
    "Runs a presentation (the built-in one without FILE.mqp) headless in virtual time,\n"
    "exactly reproducibly, and writes what it showed and played.\n\n"
    "  --frames N         stop after frame N if the show is still running\n"
    "  --key-at K         press a key right after frame K (0: before the start); repeatable.\n"
    "                     A show runs until a key, so give --frames, --key-at or both\n"
    "  --bios-ticks N     the BIOS tick count at power-on, 0..1573039 (default 0)\n"
    "  --dump FILE        every frame as a record: \"MQFR\", frame, time, mode, flags, size,\n"
    "                     then the DAC and the screen memory\n"
    "  --speaker-log FILE one line 't gate divisor' at t = 0 and at every speaker change\n"
    "  --stdout FILE      the bytes the program wrote to standard output\n"
    "  --wav FILE         the PC speaker's sound, mono 16-bit 48 kHz, from the start to the\n"
    "                     last frame; sample n starts at n/48000 s on the show's clock\n"
    "  --speaker-filter on|off\n"
    "                     on (default): as a PC's small speaker sounds, no deep bass, soft\n"
    "                     treble; off: the bare square wave (still free of aliasing)\n\n"
    "Times are in sixteenths of the 1,193,180 Hz timer clock. Exit codes: 0 success,\n"
    "1 an output could not be written, 2 bad usage or an invalid presentation.\n";

struct Output {
  std::string path;
  std::unique_ptr<AtomicFile> file;
};

// Samples of a run that ends with the capture at end_units.
uint64_t wav_samples(uint64_t end_units) { return audio::samples_before(end_units); }

std::string hours_and_minutes(uint64_t samples) {
  const uint64_t minutes = samples / (uint64_t{audio::k_sample_rate_hz} * 60);
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// The speaker's sound from t = 0 to end_units, streamed in blocks.
bool write_wav(std::FILE* out, const std::vector<SpeakerEvent>& events, uint64_t end_units,
               bool speaker_filter) {
  audio::SpeakerSynth synth(speaker_filter);
  for (const SpeakerEvent& e : events) synth.push(e.t_units, e.state);
  const uint64_t total = wav_samples(end_units);
  audio::WavWriter wav(out, audio::k_sample_rate_hz, static_cast<uint32_t>(total));
  static int16_t block[8192];
  while (synth.next_sample() < total) {
    const std::size_t n = synth.render_until(end_units, block, std::size(block));
    if (n == 0 || !wav.write(block, n)) break;
  }
  return wav.complete();
}

}  // namespace

int render_command(const Args& args) {
  std::string input;
  HeadlessOptions options;
  Output dump, speaker_log, standard_output, wav;
  std::string speaker_filter;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(k_render_help, stdout);
      return 0;
    }
    const bool takes_value = a == "--frames" || a == "--key-at" || a == "--bios-ticks" ||
                             a == "--dump" || a == "--speaker-log" || a == "--stdout" ||
                             a == "--wav" || a == "--speaker-filter";
    if (takes_value) {
      if (i + 1 >= args.size()) return usage_error(a + " needs a value; see 'marquee-tool render --help'");
      const std::string& v = args[++i];
      unsigned long long n = 0;
      if (a == "--frames") {
        if (!parse_number(v, 1, 0xFFFFFFFFull, n))
          return usage_error("--frames needs a whole number of frames from 1 up, not '" + v + "'");
        options.frames = static_cast<uint32_t>(n);
      } else if (a == "--key-at") {
        if (!parse_number(v, 0, 0xFFFFFFFFull, n))
          return usage_error("--key-at needs a frame number from 0 up, not '" + v + "'");
        options.key_frames.push_back(static_cast<uint32_t>(n));
      } else if (a == "--bios-ticks") {
        if (!parse_number(v, 0, 1573039, n))
          return usage_error("--bios-ticks needs a tick count from 0 to 1573039 (one day), not '" + v + "'");
        options.bios_ticks = static_cast<uint32_t>(n);
      } else if (a == "--speaker-filter") {
        if (v != "on" && v != "off")
          return usage_error("--speaker-filter takes 'on' or 'off', not '" + v + "'");
        speaker_filter = v;
      } else if (v.empty()) {
        return usage_error(a + " needs a file name");
      } else {
        (a == "--dump"          ? dump
         : a == "--speaker-log" ? speaker_log
         : a == "--wav"         ? wav
                                : standard_output)
            .path = v;
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option '" + a + "'; see 'marquee-tool render --help'");
    } else if (input.empty()) {
      input = a;
    } else {
      return usage_error("render takes one presentation file, got '" + input + "' and '" + a + "'");
    }
  }
  if (!options.frames && options.key_frames.empty())
    return usage_error("the show runs until a key is pressed: give --frames N, --key-at K, or both");
  {
    const Output* outputs[] = {&dump, &speaker_log, &standard_output, &wav};
    for (const Output* a : outputs)
      for (const Output* b : outputs)
        if (a < b && !a->path.empty() && a->path == b->path)
          return usage_error("'" + a->path + "' is given for two outputs; give each output its own file");
  }
  if (!speaker_filter.empty() && wav.path.empty())
    return usage_error("--speaker-filter shapes the sound of --wav; give --wav FILE too");
  if (!wav.path.empty() && options.key_frames.empty() &&
      wav_samples(hw::retrace_start(*options.frames)) > audio::k_wav_max_samples)
    return usage_error("--frames " + std::to_string(*options.frames) + " runs longer than a WAV file holds (" +
                       hours_and_minutes(audio::k_wav_max_samples) + "); give fewer frames");

  static PresentationData data;
  std::string error;
  if (!load_presentation(input, data, error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 2;
  }

  for (Output* o : {&dump, &speaker_log, &standard_output, &wav}) {
    if (o->path.empty()) continue;
    o->file = std::make_unique<AtomicFile>(o->path);
    if (!o->file->open(error)) {
      std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
      return 1;
    }
  }
  std::optional<FrameDumpWriter> dump_writer;
  if (dump.file) {
    dump_writer.emplace(dump.file->stream());
    options.consumers.push_back(&*dump_writer);
  }

  const HeadlessResult result = run_headless(data, options);

  bool ok = !dump_writer || dump_writer->ok();
  if (speaker_log.file) {
    const std::string log = format_speaker_log(result.speaker_events);
    ok = ok && std::fwrite(log.data(), 1, log.size(), speaker_log.file->stream()) == log.size();
  }
  if (standard_output.file && !result.standard_output.empty()) {
    const auto& bytes = result.standard_output;
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), standard_output.file->stream()) == bytes.size();
  }
  if (wav.file) {
    const uint64_t end_units = hw::retrace_start(result.last_frame);
    if (wav_samples(end_units) > audio::k_wav_max_samples) {
      std::fprintf(stderr,
                   "marquee-tool: the run lasted longer than a WAV file holds (%s); give --frames to "
                   "stop it sooner; nothing was written\n",
                   hours_and_minutes(audio::k_wav_max_samples).c_str());
      return 1;
    }
    ok = ok && write_wav(wav.file->stream(), result.speaker_events, end_units, speaker_filter != "off");
  }
  if (!ok) {
    std::fprintf(stderr, "marquee-tool: cannot write the outputs (disk full?); nothing was written\n");
    return 1;
  }
  std::vector<std::string> committed;
  for (Output* o : {&dump, &speaker_log, &standard_output, &wav}) {
    if (!o->file) continue;
    if (!o->file->commit(error)) {
      std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
      for (const std::string& p : committed) std::remove(p.c_str());
      return 1;
    }
    committed.push_back(o->path);
  }
  return 0;
}

}  // namespace marquee::tool
