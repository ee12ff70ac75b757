// The encoder against fake ffmpeg programs that stop answering: one that
// never reads its inputs, and one that reads them to the end and then
// does nothing, are each ended once they have been idle for the bound,
// and the run hears why instead of waiting on them for ever.
#include "export/video_encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using marquee::testing::Clock;
using marquee::testing::read_text;
using marquee::testing::TempDir;

std::string fake_ffmpeg(const TempDir& temp, const std::string& body) {
  const std::string path = temp.path("ffmpeg");
  std::ofstream(path) << "#!/bin/sh\necho $$ > '" << temp.path("pid") << "'\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

// Gone, or a zombie nobody has reaped: no longer running.
bool ended(const TempDir& temp) {
  const std::string pid = read_text(temp.path("pid"));
  if (pid.empty()) return true;
  const std::string stat = read_text("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

TEST(VideoEncoder, AnFfmpegThatStopsAnsweringIsEndedAfterTheIdleBound) {
  struct Case {
    const char* what;
    const char* body;
    const char* says;
  };
  const Case cases[] = {
      {"never reading", "exec sleep 60\n", "ffmpeg took nothing and did nothing for 500 ms"},
      {"idle once it has read everything",
       "cat <&3 >/dev/null & c1=$!\ncat <&4 >/dev/null & c2=$!\nwait $c1 $c2\nexec sleep 60\n",
       "ffmpeg did nothing for 500 ms after it had every frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir temp("encoder");
    marquee::exports::VideoEncoder encoder(500);
    marquee::exports::VideoSettings settings;
    settings.container = marquee::exports::VideoContainer::matroska;
    settings.width = 320;
    settings.height = 240;
    settings.fps = 70;
    settings.output_path = temp.path("v.mkv");
    std::string error;
    ASSERT_TRUE(encoder.start(fake_ffmpeg(temp, c.body), settings, -1, error)) << error;
    const auto frame = std::make_shared<const std::vector<uint8_t>>(320 * 240 * 3, 0);
    const std::vector<int16_t> samples(686, 0);
    const auto began = Clock::now();
    // A second of video, more than the pipes hold, or until it is given up.
    for (int i = 0; i < 70 && !encoder.failed(); ++i) {
      encoder.push_frame(frame);
      encoder.push_samples(samples.data(), samples.size());
    }
    EXPECT_FALSE(encoder.finish(error));
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_LT(seconds, 10) << "waited on an idle ffmpeg";
    EXPECT_TRUE(ended(temp)) << "the fake is still running";
  }
}

}  // namespace
