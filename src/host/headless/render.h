// The render run: a presentation run headless and the files it leaves, the
// frame dump, the speaker log, the program's standard output and the sound.
#pragma once

#include <string>

#include "core/presentation.h"
#include "host/headless/headless.h"

namespace marquee {

struct RenderRequest {
  HeadlessOptions run;  // frames, keys and BIOS ticks; the outputs add the consumers
  std::string dump_path;
  std::string speaker_log_path;
  std::string stdout_path;
  std::string wav_path;
  bool speaker_filter = true;
};

// What a WAV file can hold, in words ("6 h 12 min"), and whether a run
// whose last capture is at end_units fits in one.
std::string wav_capacity_text();
bool wav_holds_run_to(uint64_t end_units);

// Runs the presentation and writes every output the request names, each
// under a temporary name renamed only when all of them were written.
// Returns 0, or 1 with error saying what could not be written.
int render(PresentationData& data, const RenderRequest& request, std::string& error);

}  // namespace marquee
