// The render run: a presentation run headless and the files it leaves, the
// frame dump, the speaker log, the program's standard output and the sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/presentation.h"
#include "host/headless/headless.h"
#include "host/headless/speaker_outputs.h"

namespace marquee::headless {

struct RenderRequest {
  HeadlessOptions run;  // frames, keys and BIOS ticks; the outputs add the consumers
  // The files the run was made from (a presentation file, or a show
  // folder's files), never an output; none for the built-in show.
  std::vector<std::string> input_paths;
  std::string dump_path;
  std::string speaker_log_path;
  std::string stdout_path;
  std::string wav_path;
  bool speaker_filter = true;
  // Image and video outputs.
  std::string png_dir;                                        // one PNG a frame
  std::vector<std::pair<uint32_t, std::string>> screenshots;  // frame, file
  std::string gif_path;
  std::string video_path;
  std::optional<uint32_t> scale;  // N: N * 320 by N * 240; unset: each output's own
  std::optional<uint32_t> fps;    // GIF and video frame rate; unset: each output's own
  bool quiet = false;             // no progress and no closing summary
};

// Runs the presentation and writes every output the request names, each
// file under a temporary name renamed only when all of them were written;
// a signal that ends the run removes the temporaries. Returns 0; 1 with
// error saying what could not be written; 2 when two outputs are one file
// or an output is the input.
int render(PresentationData& data, const RenderRequest& request, std::string& error);

}  // namespace marquee::headless
