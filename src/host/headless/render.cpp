#include "host/headless/render.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "files/output_set.h"
#include "files/temporaries.h"
#include "host/headless/progress.h"
#include "host/headless/render_outputs.h"

namespace marquee::headless {

namespace {

// The exit code for an output the set refused; 0 when it was taken.
int refusal_status(files::OutputCheck check) {
  switch (check) {
    case files::OutputCheck::ok: return 0;
    case files::OutputCheck::unusable: return 1;
    case files::OutputCheck::conflict: return 2;
  }
  return 1;
}

}  // namespace

int render(PresentationData& data, const RenderRequest& request, std::string& error) {
  files::TemporariesRemovedOnSignals signals;
  files::OutputSet set;
  for (const std::string& input : request.input_paths) set.add_input(input);
  // After the set: an output's consumers, ffmpeg among them, are done
  // with its temporaries before the set removes them.
  const RenderOutputs outputs = outputs_of(request, data.metadata);
  for (const auto& output : outputs)
    if (const int status = refusal_status(output->claim_files(set, error))) return status;
  for (const auto& output : outputs)
    if (const int status = refusal_status(output->claim_folders(set, error))) return status;
  for (const auto& output : outputs)
    if (!output->ready(error)) return 1;
  if (!set.open(error)) return 1;

  HeadlessOptions run = request.run;
  run.keep_speaker_events = false;
  std::optional<ProgressLine> progress;
  if (!request.quiet && ::isatty(STDERR_FILENO) == 1) {
    // Without a key the show runs to --frames; a key may end it sooner.
    progress.emplace(stderr, RunLength{run.frames, !run.key_frames.empty()});
    run.on_capture = [&progress](uint32_t frame) { progress->on_capture(frame); };
  }
  for (const auto& output : outputs)
    if (!output->start(set, run, error)) return 1;
  const HeadlessResult result = run_headless(data, run);
  if (progress) progress->clear();

  // The first output that could not be written is the one named.
  for (const auto& output : outputs)
    if (!output->finish(result, error)) return 1;
  if (!set.commit(error)) return 1;

  if (!request.quiet) {
    std::vector<std::string> written;
    for (const auto& output : outputs) output->name_written(set, written);
    if (!written.empty())
      std::fprintf(stderr, "%s\n", summary_text(result.last_frame, written).c_str());
  }
  return 0;
}

}  // namespace marquee::headless
