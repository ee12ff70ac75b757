// marquee-tool render: reads the request from the command line; the run
// itself is the headless host's.
#include "host/headless/render.h"

#include <cstdio>
#include <memory>

#include "commands.h"
#include "export/png_frames.h"
#include "export/video_format.h"
#include "files/output_name.h"
#include "host/headless/gif_output.h"
#include "sources.h"

namespace marquee::tool {

namespace {

constexpr const char* k_render_help =
    "usage: marquee-tool render [SOURCE] [--frames N] [--key-at K]... [--bios-ticks N]\n"
    "                           [--dump FILE] [--speaker-log FILE] [--stdout FILE]\n"
    "                           [--wav FILE [--speaker-filter on|off]]\n"
    "                           [--png DIR] [--screenshot K FILE.png]... [--gif FILE.gif]\n"
    "                           [--video FILE.mp4|.webm|.mkv] [--scale N] [--fps F] [-q]\n\n"
    "Runs a presentation headless in virtual time, exactly reproducibly, and writes\n"
    "what it showed and played. SOURCE is a presentation file (.mqp), a standalone\n"
    "player, a web page from 'build --html', a DOS program from 'build --dos' or a\n"
    "show folder (or its show.toml), built as 'marquee-tool build' would; without it\n"
    "the built-in show runs.\n\n"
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
    "                     treble; off: the bare square wave (still free of aliasing)\n"
    "  --png DIR          every frame as DIR/frame-NNNNNN.png (N the frame number); DIR must\n"
    "                     be new or empty. Indexed PNG with the frame's palette, 320x200 or\n"
    "                     720x400 (the text screen) with the pixel shape viewers show as 4:3\n"
    "  --screenshot K FILE.png\n"
    "                     frame K alone as a PNG, as --png writes it; repeatable\n"
    "  --gif FILE.gif     an animated GIF that loops forever, in the show's own colours and\n"
    "                     tempo (640x480 and 10 frames a second unless given)\n"
    "  --video FILE       a video with the sound, made by the ffmpeg program: FILE.mp4 is\n"
    "                     H.264 and AAC (plays everywhere), FILE.webm VP9 and Opus, FILE.mkv\n"
    "                     FFV1 and FLAC (lossless: every pixel and sample as the show made\n"
    "                     them); 1280x960 and 70 frames a second unless given\n"
    "  --scale N          every image and video at N*320 x N*240 (4:3, square pixels), N a\n"
    "                     whole number from 1 to 8, each pixel a copy of the nearest frame\n"
    "                     pixel (default: PNG at the frame's own size, GIF 2, video 4)\n"
    "  --fps F            frames a second of the GIF (1..50) and the video (1..70), resampled\n"
    "                     by time; fast colour cycling can look slower or backwards in a GIF\n"
    "                     at some rates: at the GIF's default of 10 the built-in show's\n"
    "                     chase runs forwards, at 50 it flickers\n"
    "  -q, --quiet        no progress line and no closing line of what was written\n\n"
    "On a terminal, standard error shows the frame, frames a second and the time left;\n"
    "at the end one line says what was written.\n\n"
    "examples:\n"
    "  marquee-tool render --frames 700 --key-at 400 --dump show.dump\n"
    "  marquee-tool render myshow --frames 1400 --wav tune.wav   # hear a show's tune\n"
    "  marquee-tool render --frames 300 --screenshot 100 a.png --screenshot 300 b.png\n"
    "  marquee-tool render --key-at 400 --key-at 410 --gif two-keys.gif\n\n"
    "Times are in sixteenths of the 1,193,180 Hz timer clock. Exit codes: 0 success,\n"
    "1 an output could not be written, 2 bad usage or an invalid presentation.\n";

// What the readers of render's arguments return when the arguments are
// usable and the run goes on; anything else is the exit code to end with.
constexpr int k_go_on = -1;

// render's arguments as given; read_request checks them.
struct RenderArgs {
  std::vector<std::string> inputs;
  std::vector<std::string> key_at;
  std::string frames, bios_ticks, speaker_filter, dump, speaker_log, stdout_path, wav;
  std::string gif, video, fps;
  CLI::Option* gif_option = nullptr;
  CLI::Option* video_option = nullptr;
  CLI::Option* fps_option = nullptr;
  std::vector<CLI::Option*> outputs;  // in the order of the four paths above
  std::string png, scale;
  std::vector<std::string> screenshots;  // frame, file, frame, file, …
  bool quiet = false;
  CLI::Option* png_option = nullptr;
  CLI::Option* scale_option = nullptr;
  // The option pointers tell "not given" from "given but empty": with --frames "" the count is 1
  // and the empty text is refused, where testing the string alone would pass it over.
  CLI::Option* frames_option = nullptr;
  CLI::Option* bios_option = nullptr;
  CLI::Option* filter_option = nullptr;
};

// The image outputs and what applies to all of them. Returns k_go_on when
// they are usable, otherwise the exit code (bad usage).
int read_image_options(const RenderArgs& args, headless::RenderRequest& request) {
  unsigned long long n = 0;
  if (args.png_option->count() > 0) {
    if (args.png.empty()) return usage_error("--png needs the name of a folder");
    request.png_dir = args.png;
  }
  for (size_t i = 0; i + 1 < args.screenshots.size(); i += 2) {
    const std::string& frame = args.screenshots[i];
    const std::string& path = args.screenshots[i + 1];
    if (!parse_number(frame, 1, 0xFFFFFFFFull, n))
      return usage_error("--screenshot needs a frame number from 1 up, then a file name, not '" +
                         frame + "'");
    std::string error;
    if (!files::check_output_extension(path, ".png", error)) return usage_error(error);
    request.screenshots.emplace_back(static_cast<uint32_t>(n), path);
  }
  if (args.scale_option->count() > 0) {
    if (!parse_number(args.scale, 1, exports::k_max_scale, n))
      return usage_error("--scale needs a whole number from 1 to " +
                         std::to_string(exports::k_max_scale) +
                         " (images of N*320 x N*240), not '" + args.scale + "'");
    request.scale = static_cast<uint32_t>(n);
  }
  request.quiet = args.quiet;
  return k_go_on;
}

// Reads --gif and --fps. Returns k_go_on when they are good, otherwise 2.
int read_gif_request(const RenderArgs& args, headless::RenderRequest& request) {
  if (args.gif_option->count() > 0) {
    if (args.gif.empty()) return usage_error("--gif needs a file name");
    std::string error;
    if (!files::check_output_extension(args.gif, ".gif", error)) return usage_error(error);
    request.gif_path = args.gif;
  }
  if (args.fps_option->count() == 0) return k_go_on;
  unsigned long long n = 0;
  if (!parse_number(args.fps, 1, 70, n))
    return usage_error("--fps needs a whole number of frames a second from 1 to 70, not '" +
                       args.fps + "'");
  if (!request.gif_path.empty() && n > exports::k_gif_max_fps)
    return usage_error("--fps " + args.fps + ": a GIF shows at most " +
                       std::to_string(exports::k_gif_max_fps) +
                       " frames a second; give --fps 50 or less");
  if (request.gif_path.empty() && request.video_path.empty())
    return usage_error("--fps sets the frame rate of --gif or --video; give one of them too");
  request.fps = static_cast<uint32_t>(n);
  return k_go_on;
}

// Reads --video. Returns k_go_on when it is good, otherwise 2.
int read_video_request(const RenderArgs& args, headless::RenderRequest& request) {
  if (args.video_option->count() == 0) return k_go_on;
  if (args.video.empty()) return usage_error("--video needs a file name");
  std::string error;
  bool named = false;
  for (std::string_view extension : exports::k_video_extensions)
    named = named || files::check_output_extension(args.video, extension, error);
  if (!named) {
    const std::string& v = args.video;
    const size_t dot = v.find_last_of('.');
    const size_t slash = v.find_last_of('/');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
            ? v.substr(0, dot)
            : v;
    return usage_error(v + ": the name's extension says which video to make; name it " + stem +
                       ".mp4 (H.264), " + stem + ".webm (VP9) or " + stem + ".mkv (lossless)");
  }
  request.video_path = args.video;
  return k_go_on;
}

// Reads render's arguments into request and input. Returns k_go_on when
// the run should go ahead, otherwise the exit code (bad usage).
int read_request(const CLI::App& command, const RenderArgs& args, headless::RenderRequest& request,
                 std::string& input) {
  headless::HeadlessOptions& options = request.run;
  if (const int status =
          refuse_extras(command, "render takes one presentation file or show folder"))
    return status;
  if (args.inputs.size() > 1)
    return usage_error("render takes one presentation file or show folder, got '" + args.inputs[0] +
                       "' and '" + args.inputs[1] + "'");
  if (!args.inputs.empty()) input = args.inputs[0];
  unsigned long long n = 0;
  if (args.frames_option->count() > 0) {
    if (!parse_number(args.frames, 1, 0xFFFFFFFFull, n))
      return usage_error("--frames needs a whole number of frames from 1 up, not '" + args.frames +
                         "'");
    options.frames = static_cast<uint32_t>(n);
  }
  for (const std::string& v : args.key_at) {
    if (!parse_number(v, 0, 0xFFFFFFFFull, n))
      return usage_error("--key-at needs a frame number from 0 up, not '" + v + "'");
    options.key_frames.push_back(static_cast<uint32_t>(n));
  }
  if (args.bios_option->count() > 0) {
    if (!parse_number(args.bios_ticks, 0, 1573039, n))
      return usage_error("--bios-ticks needs a tick count from 0 to 1573039 (one day), not '" +
                         args.bios_ticks + "'");
    options.bios_ticks = static_cast<uint32_t>(n);
  }
  std::string speaker_filter;
  if (args.filter_option->count() > 0) {
    if (args.speaker_filter != "on" && args.speaker_filter != "off")
      return usage_error("--speaker-filter takes 'on' or 'off', not '" + args.speaker_filter + "'");
    speaker_filter = args.speaker_filter;
  }
  const std::string* given[] = {&args.dump, &args.speaker_log, &args.stdout_path, &args.wav};
  std::string* paths[] = {&request.dump_path, &request.speaker_log_path, &request.stdout_path,
                          &request.wav_path};
  for (int i = 0; i < 4; ++i) {
    if (args.outputs[i]->count() == 0) continue;
    if (given[i]->empty()) return usage_error(args.outputs[i]->get_name() + " needs a file name");
    *paths[i] = *given[i];
  }
  if (const int status = read_image_options(args, request); status != k_go_on) return status;
  if (const int status = read_video_request(args, request); status != k_go_on) return status;
  if (const int status = read_gif_request(args, request); status != k_go_on) return status;
  if (!options.frames && options.key_frames.empty())
    return usage_error(
        "the show runs until a key is pressed: give --frames N, --key-at K, or both");
  if (!speaker_filter.empty() && request.wav_path.empty())
    return usage_error("--speaker-filter shapes the sound of --wav; give --wav FILE too");
  request.speaker_filter = speaker_filter != "off";
  if (!request.wav_path.empty() && options.key_frames.empty() &&
      !headless::wav_holds_run_to(hw::retrace_start(*options.frames)))
    return usage_error("--frames " + std::to_string(*options.frames) +
                       " runs longer than a WAV file holds (" + headless::wav_capacity_text() +
                       "); give fewer frames");
  return k_go_on;
}

int render_command(const CLI::App& command, const RenderArgs& args) {
  headless::RenderRequest request;
  std::string input;
  if (const int status = read_request(command, args, request, input); status != k_go_on)
    return status;

  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (input.empty()) {
    if (!load_presentation(input, *data, error)) return usage_error(error);
  } else {
    if (const int status = load_source(input, *data, false)) return status;
    // No output may take the place of a file the show is made from.
    const std::string dir = show_folder_of(input);
    request.input_paths = dir.empty() ? std::vector<std::string>{input} : show_folder_inputs(dir);
  }
  const int status = headless::render(*data, request, error);
  if (status != 0) run_error(error);
  return status;
}

}  // namespace

Command add_render_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "render", "run a show headless: frames, GIF, video, sound, frame dumps", k_render_help);
  auto args = std::make_shared<RenderArgs>();
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  command->add_option("FILE", args->inputs);
  args->frames_option = command->add_option("--frames", args->frames)->multi_option_policy(last);
  // Repeatable: every --key-at K is a key of its own.
  command->add_option("--key-at", args->key_at)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  args->bios_option =
      command->add_option("--bios-ticks", args->bios_ticks)->multi_option_policy(last);
  args->filter_option =
      command->add_option("--speaker-filter", args->speaker_filter)->multi_option_policy(last);
  for (auto [name, value] : {std::pair{"--dump", &args->dump},
                             {"--speaker-log", &args->speaker_log},
                             {"--stdout", &args->stdout_path},
                             {"--wav", &args->wav}})
    args->outputs.push_back(command->add_option(name, *value)->multi_option_policy(last));
  args->png_option = command->add_option("--png", args->png)->multi_option_policy(last);
  command->add_option("--screenshot", args->screenshots)->type_size(2)->allow_extra_args(false);
  args->scale_option = command->add_option("--scale", args->scale)->multi_option_policy(last);
  command->add_flag("-q,--quiet", args->quiet);
  args->gif_option = command->add_option("--gif", args->gif)->multi_option_policy(last);
  args->video_option = command->add_option("--video", args->video)->multi_option_policy(last);
  args->fps_option = command->add_option("--fps", args->fps)->multi_option_policy(last);
  return {command, [command, args] { return render_command(*command, *args); }};
}

}  // namespace marquee::tool
