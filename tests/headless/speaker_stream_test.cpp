// Speaker changes streamed to their outputs as they happen: nothing is
// kept for a run, and the files are the same whether written to a file or
// through a pipe.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "host/headless/headless.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using namespace marquee;
using marquee::testing::read_text;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;

// Found through the source directory compiled into the test, so both tests read the same tune from
// whatever directory they run in.
const std::string k_tune =
    std::string(MARQUEE_SOURCE_DIR) + "/tests/conformance/tune_and_music.mqp";

class Recorder : public headless::SpeakerConsumer {
 public:
  void on_speaker(uint64_t t_units, hw::SpeakerState state) override {
    seen.push_back({t_units, state});
  }
  std::vector<headless::SpeakerEvent> seen;
};

TEST(SpeakerStream, ConsumersSeeEveryChangeAndTheRunKeepsNone) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(files::read_presentation_file(k_tune, *data, error)) << error;
  headless::HeadlessOptions kept;
  kept.frames = 1500;
  const headless::HeadlessResult reference = headless::run_headless(*data, kept);
  ASSERT_GT(reference.speaker_events.size(), 20u) << "the tune plays";

  data = std::make_unique<PresentationData>();
  ASSERT_TRUE(files::read_presentation_file(k_tune, *data, error)) << error;
  Recorder recorder;
  headless::HeadlessOptions streamed = kept;
  streamed.keep_speaker_events = false;
  streamed.speaker_consumers = {&recorder};
  const headless::HeadlessResult result = headless::run_headless(*data, streamed);
  EXPECT_TRUE(result.speaker_events.empty()) << "a streamed run keeps no changes";
  EXPECT_EQ(headless::format_speaker_log(recorder.seen),
            headless::format_speaker_log(reference.speaker_events));
}

TEST(SpeakerStream, ThroughAPipeTheFilesAreTheSameAsOnDisk) {
  TempDir temp("stream");
  // Without a key the length is known before the run; with one it is not,
  // and a file's header is written over at the end.
  for (const std::string run : {"--frames 1200", "--frames 3000 --key-at 700"}) {
    const std::string args = "render " + k_tune + " " + run;
    ASSERT_EQ(tool(args + " --wav " + temp.path("w") + " --speaker-log " + temp.path("s")).status,
              0);
    ASSERT_EQ(run_command_line(std::string(MARQUEE_TOOL_PATH) + " " + args +
                               " --wav /dev/stdout | cat > " + temp.path("pw"))
                  .status,
              0);
    ASSERT_EQ(run_command_line(std::string(MARQUEE_TOOL_PATH) + " " + args +
                               " --speaker-log /dev/stdout | cat > " + temp.path("ps"))
                  .status,
              0);
    const std::string wav = read_text(temp.path("w"));
    ASSERT_GT(wav.size(), 44u) << run;
    const auto le32 = [&wav](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(wav[at + i]);
      return v;
    };
    EXPECT_EQ(le32(4), wav.size() - 8) << run << ": RIFF size";
    EXPECT_EQ(le32(40), wav.size() - 44) << run << ": data size";
    if (run == "--frames 1200") {
      EXPECT_EQ(le32(40), 2 * audio::samples_before(hw::retrace_start(1200)))
          << "the sound lasts to the last frame";
    }
    EXPECT_TRUE(wav == read_text(temp.path("pw"))) << run << ": the WAV through a pipe differs";
    EXPECT_EQ(read_text(temp.path("s")), read_text(temp.path("ps"))) << run;
  }
}

}  // namespace
