// The captures the window takes, fed the frames of a headless run as the
// window presents them: the PNG is render --screenshot's, byte for byte;
// the GIF shows what render --gif would from its first frame to its last;
// a name that is taken is left alone; a folder that cannot be written is
// said in one line and the show goes on.
#include "host/sdl/captures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "capture_check.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/headless/headless.h"
#include "support/process.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::sdl_host::Captures;
using marquee::testing::read_text;
using marquee::testing::TempDir;

std::multiset<std::string> lines_of(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// Presents the built-in show's first `frames` captures to the captures,
// with F12 at the frames in shots and Shift+F12 at those in toggles; what
// they printed.
std::string present(Captures& captures, uint32_t frames, std::set<uint32_t> shots,
                    std::set<uint32_t> toggles) {
  struct Presenter : marquee::headless::FrameConsumer {
    Captures& captures;
    std::set<uint32_t> shots, toggles;
    Presenter(Captures& c, std::set<uint32_t> s, std::set<uint32_t> t)
        : captures(c), shots(std::move(s)), toggles(std::move(t)) {}
    void on_frame(const marquee::hw::Machine&, const marquee::hw::Frame& frame) override {
      captures.on_frame(frame, shots.count(frame.number) != 0, toggles.count(frame.number) != 0);
    }
  } presenter(captures, std::move(shots), std::move(toggles));
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  EXPECT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *data, error));
  marquee::headless::HeadlessOptions options;
  options.frames = frames;
  options.consumers = {&presenter};
  ::testing::internal::CaptureStderr();
  marquee::headless::run_headless(*data, options);
  captures.finish();
  return ::testing::internal::GetCapturedStderr();
}

TEST(Captures, ThePngIsRenderScreenshotsAndTheGifRenderGifsFromItsFirstFrameToItsLast) {
  const TempDir temp("captures");
  // A name already taken stays as it is.
  std::ofstream(temp.path("marquee-000030.png")) << "someone's";
  Captures captures("marquee", temp.dir().string());
  // Frame 30 is the text screen fading, 150 the picture with the band.
  const std::string said = present(captures, 200, {30, 150}, {90, 170});
  // The files are written on a thread of their own: their lines may come
  // in any order.
  EXPECT_EQ(lines_of(said),
            (std::multiset<std::string>{
                "marquee: frame 30 written to " + temp.path("marquee-000030-2.png"),
                "marquee: recording a GIF from frame 90; Shift+F12 again stops it",
                "marquee: frame 150 written to " + temp.path("marquee-000150.png"),
                "marquee: frames 90 to 170 written to " + temp.path("marquee-000090.gif")}));
  EXPECT_EQ(read_text(temp.path("marquee-000030.png")), "someone's");

  const marquee::testing::ToolRun r =
      marquee::testing::tool("render --frames 150 --screenshot 30 " + temp.path("30.png") +
                             " --screenshot 150 " + temp.path("150.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(temp.path("marquee-000030-2.png")), read_text(temp.path("30.png")));
  EXPECT_EQ(read_text(temp.path("marquee-000150.png")), read_text(temp.path("150.png")));
  EXPECT_TRUE(marquee::testing::gif_of_builtin_frames(temp.path("marquee-000090.gif"), 90, 170));
  EXPECT_EQ(temp.entries(), 6u) << "no temporary is left";
}

TEST(Captures, AGifStillBeingMadeAtTheEndIsFinishedWithTheLastFrame) {
  const TempDir temp("captures");
  Captures captures("marquee-tool", temp.dir().string());
  const std::string said = present(captures, 80, {}, {20});
  EXPECT_NE(
      said.find("marquee-tool: frames 20 to 80 written to " + temp.path("marquee-000020.gif")),
      std::string::npos)
      << said;
  EXPECT_TRUE(marquee::testing::gif_of_builtin_frames(temp.path("marquee-000020.gif"), 20, 80));
}

TEST(Captures, AFolderThatCannotBeWrittenIsSaidOnceACaptureAndTheShowGoesOn) {
  const TempDir temp("captures");
  const std::string missing = temp.path("missing");
  Captures captures("marquee", missing);
  // Whether a Shift+F12 after the failure comes before or after the writer
  // has said so depends on the machine: the GIF is left to the run's end.
  const std::string said = present(captures, 60, {10}, {20});
  EXPECT_EQ(lines_of(said), (std::multiset<std::string>{
                                "marquee: frame 10 was not written: " + missing +
                                    ": No such file or directory; give a folder that exists",
                                "marquee: recording a GIF from frame 20; Shift+F12 again stops it",
                                "marquee: the GIF from frame 20 was not written: " + missing +
                                    ": No such file or directory; give a folder that exists"}));
  EXPECT_FALSE(captures.recording());
  EXPECT_EQ(temp.entries(), 0u);
}

}  // namespace
