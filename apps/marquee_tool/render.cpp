// marquee-tool render: reads the request from the command line; the run
// itself is the headless host's.
#include "host/headless/render.h"

#include <cstdio>
#include <memory>

#include "commands.h"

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

// Reads render's arguments into request and input. Returns -1 when the
// run should go ahead, otherwise the exit code (help printed, or bad usage).
int read_request(const Args& args, RenderRequest& request, std::string& input) {
  HeadlessOptions& options = request.run;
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
      if (i + 1 >= args.size())
        return usage_error(a + " needs a value; see 'marquee-tool render --help'");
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
          return usage_error("--bios-ticks needs a tick count from 0 to 1573039 (one day), not '" +
                             v + "'");
        options.bios_ticks = static_cast<uint32_t>(n);
      } else if (a == "--speaker-filter") {
        if (v != "on" && v != "off")
          return usage_error("--speaker-filter takes 'on' or 'off', not '" + v + "'");
        speaker_filter = v;
      } else if (v.empty()) {
        return usage_error(a + " needs a file name");
      } else {
        (a == "--dump"          ? request.dump_path
         : a == "--speaker-log" ? request.speaker_log_path
         : a == "--wav"         ? request.wav_path
                                : request.stdout_path) = v;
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
    return usage_error(
        "the show runs until a key is pressed: give --frames N, --key-at K, or both");
  if (!speaker_filter.empty() && request.wav_path.empty())
    return usage_error("--speaker-filter shapes the sound of --wav; give --wav FILE too");
  request.speaker_filter = speaker_filter != "off";
  if (!request.wav_path.empty() && options.key_frames.empty() &&
      !wav_holds_run_to(hw::retrace_start(*options.frames)))
    return usage_error("--frames " + std::to_string(*options.frames) +
                       " runs longer than a WAV file holds (" + wav_capacity_text() +
                       "); give fewer frames");
  return -1;
}

}  // namespace

int render_command(const Args& args) {
  RenderRequest request;
  std::string input;
  if (const int status = read_request(args, request, input); status >= 0) return status;

  auto data = std::make_unique<PresentationData>();
  std::string error;
  request.input_path = input;
  if (!load_presentation(input, *data, error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 2;
  }
  const int status = render(*data, request, error);
  if (status != 0) std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
  return status;
}

}  // namespace marquee::tool
