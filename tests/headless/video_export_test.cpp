// What render --video makes, read back with ffmpeg and ffprobe: which
// capture each frame shows and that a lossless frame is that capture, pixel
// for pixel; where the video and its sound end; that the sound is the
// run's; and that a run whose ffmpeg is missing, fails or is cut off
// leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audio/speaker_synth.h"
#include "core/builtin_presentation.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"
#include "export/frame_image.h"
#include "files/read_file.h"
#include "host/headless/headless.h"
#include "support/process.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::find_program;
using testing::run_command_line;
using testing::TempDir;
using testing::ToolRun;

const std::string k_blank_show =
    std::string(MARQUEE_SOURCE_DIR) + "/tests/conformance/wait_and_blank.mqp";
const std::string k_tune_show =
    std::string(MARQUEE_SOURCE_DIR) + "/tests/conformance/tune_and_music.mqp";

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

std::vector<int16_t> as_samples(const std::string& bytes, size_t from = 0) {
  std::vector<int16_t> out((bytes.size() - std::min(from, bytes.size())) / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[from + 2 * i]) |
                                  (static_cast<uint8_t>(bytes[from + 2 * i + 1]) << 8));
  return out;
}

// What ffmpeg decodes of a file's pictures (packed RGB) or its sound
// (mono 16-bit 48 kHz), through standard output.
std::string decoded(const std::string& file, bool pictures) {
  const char* as =
      pictures ? " -map 0:v -f rawvideo -pix_fmt rgb24 -" : " -map 0:a -f s16le -ac 1 -ar 48000 -";
  return run_command_line("ffmpeg -nostdin -v error -i " + shell_quoted(file) + as).output;
}

// ffprobe's "codec_type=codec_name:duration" for each stream, one a line.
std::string streams(const std::string& file) {
  return run_command_line(
             "ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt,duration -of "
             "compact=p=0:nk=1 " +
             shell_quoted(file))
      .output;
}

// The stream of codec_type kind's duration in seconds, NaN when ffprobe
// gives none.
double duration_of(const std::string& file, const std::string& kind) {
  const std::string out =
      run_command_line("ffprobe -v error -select_streams " + kind.substr(0, 1) +
                       " -show_entries stream=duration -of csv=p=0 " + shell_quoted(file))
          .output;
  char* end = nullptr;
  const double d = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? NAN : d;
}

std::unique_ptr<PresentationData> presentation(const std::string& file) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  const bool ok = file.empty() ? decode_presentation(builtin_presentation_file(), *data, error)
                               : files::read_presentation_file(file, *data, error);
  EXPECT_TRUE(ok) << error;
  return data;
}

// Every capture of a run as a lossless frame shows it: the scaled indexed
// image through its palette.
class ScaledCaptures : public headless::FrameConsumer {
 public:
  ScaledCaptures(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  void on_frame(const hw::Machine&, const hw::Frame& frame) override {
    exports::frame_to_indexed(frame, native_);
    exports::scale_indexed(native_, width_, height_, scaled_);
    std::string& rgb = rgb_by_number[frame.number];
    rgb.resize(scaled_.indices.size() * 3);
    for (size_t i = 0; i < scaled_.indices.size(); ++i)
      for (int c = 0; c < 3; ++c)
        rgb[3 * i + c] = static_cast<char>(scaled_.palette[scaled_.indices[i]][c]);
  }
  std::map<uint32_t, std::string> rgb_by_number;

 private:
  uint32_t width_, height_;
  exports::IndexedImage native_, scaled_;
};

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (find_program("ffmpeg").empty() || find_program("ffprobe").empty())
      GTEST_SKIP() << "ffmpeg and ffprobe are not installed (apt-get install ffmpeg)";
  }
  std::string path(const std::string& name) const { return temp_.path(name); }
  TempDir temp_{"video"};
};

struct LosslessCase {
  const char* show;  // empty: the built-in one
  const char* run;
  uint32_t fps;
};

TEST_F(VideoExport, ALosslessFrameIsTheCaptureItShowsAndTheSoundIsTheRunsOwn) {
  // The built-in show fades in, cycles, and after its key fades out to
  // the text screen; the blanking show holds still, blanks and fades, so
  // that at 24 frames a second a change falls between two frames shown;
  // the tune show sounds from its first frames.
  const LosslessCase cases[] = {{"", "--key-at 200", 70},
                                {k_blank_show.c_str(), "--frames 200", 24},
                                {k_tune_show.c_str(), "--frames 150", 70}};
  for (const LosslessCase& c : cases) {
    SCOPED_TRACE(std::string(c.show) + " " + c.run + " at " + std::to_string(c.fps) + " fps");
    const std::string show = *c.show ? shell_quoted(c.show) + " " : "";
    const ToolRun r =
        testing::tool("render " + show + c.run + " --scale 1 --fps " + std::to_string(c.fps) +
                      " --video " + path("v.mkv") + " --wav " + path("v.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(streams(path("v.mkv")), "ffv1|video|bgr0|N/A\nflac|audio|N/A\n");

    auto data = presentation(c.show);
    ScaledCaptures captures(320, 240);
    headless::HeadlessOptions options;
    std::string run = c.run;
    const uint32_t at = static_cast<uint32_t>(std::stoul(run.substr(run.find(' ') + 1)));
    if (run.starts_with("--key-at"))
      options.key_frames = {at};
    else
      options.frames = at;
    options.consumers = {&captures};
    const headless::HeadlessResult result = headless::run_headless(*data, options);
    const uint64_t n = result.last_frame;

    // Frame j at j/F s shows the last capture at or before it (k at k/70 s),
    // frame 0 the first; the frames run past the last capture's time.
    const std::string frames = decoded(path("v.mkv"), true);
    const size_t frame_bytes = 320 * 240 * 3;
    const uint64_t expected_frames = ((n + 1) * c.fps + 69) / 70;
    ASSERT_EQ(frames.size(), expected_frames * frame_bytes);
    for (uint64_t j = 0; j < expected_frames; ++j) {
      const uint32_t k = static_cast<uint32_t>(std::max<uint64_t>(1, j * 70 / c.fps));
      const std::string& want = captures.rgb_by_number.at(k);
      const std::string_view seen(frames.data() + j * frame_bytes, frame_bytes);
      if (seen == want) continue;
      size_t i = 0;
      while (seen[i] == want[i]) ++i;
      ADD_FAILURE() << "video frame " << j << " is not capture " << k << ": pixel (" << i / 3 % 320
                    << ", " << i / 3 / 320 << ") component " << i % 3 << " is "
                    << int(uint8_t(seen[i])) << ", expected " << int(uint8_t(want[i]));
      break;
    }

    // The sound is the WAV's, sample for sample, and goes on to the end of
    // the last frame.
    const std::vector<int16_t> wav = as_samples(testing::read_text(path("v.wav")), 44);
    const std::vector<int16_t> sound = as_samples(decoded(path("v.mkv"), false));
    ASSERT_EQ(sound.size(), (expected_frames * 48000 + c.fps - 1) / c.fps);
    ASSERT_LE(wav.size(), sound.size());
    EXPECT_TRUE(std::equal(wav.begin(), wav.end(), sound.begin()))
        << "the video's sound differs from the WAV's";
  }
}

// The lag, in samples, at which b best matches a, searched within
// +-max_lag, and how well it matches there (normalised correlation).
std::pair<int, double> best_lag(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                                int max_lag) {
  std::pair<int, double> best{0, -2};
  const size_t n = std::min(a.size(), b.size());
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = static_cast<size_t>(max_lag); i + max_lag < n; ++i) {
      const double x = a[i], y = b[static_cast<size_t>(static_cast<ptrdiff_t>(i) + lag)];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    const double r = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    if (r > best.second) best = {lag, r};
  }
  return best;
}

TEST_F(VideoExport, AnMp4EndsWithItsLastFrameAndSoundsWhereTheWavDoes) {
  const uint64_t n = 210;  // three seconds of the tune
  const ToolRun r =
      testing::tool("render " + shell_quoted(k_tune_show) + " --frames " + std::to_string(n) +
                    " --scale 1 --video " + path("v.mp4") + " --wav " + path("v.wav"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(streams(path("v.mp4")).substr(0, 16), "h264|video|yuv42") << streams(path("v.mp4"));
  EXPECT_NE(streams(path("v.mp4")).find("aac|audio"), std::string::npos);

  const double end_s = (n + 1) / 70.0;
  EXPECT_NEAR(duration_of(path("v.mp4"), "video"), end_s, 1 / 70.0);
  EXPECT_NEAR(duration_of(path("v.mp4"), "audio"), end_s, 1024 / 48000.0);

  const std::vector<int16_t> wav = as_samples(testing::read_text(path("v.wav")), 44);
  const std::vector<int16_t> sound = as_samples(decoded(path("v.mp4"), false));
  const auto [lag, match] = best_lag(wav, sound, 480);
  EXPECT_GT(match, 0.9) << "the sound does not resemble the WAV's";
  EXPECT_LE(std::abs(lag), 48) << "the sound is " << lag << " samples off the WAV's";
}

TEST_F(VideoExport, AWebmIsVp9WithOpusWhateverItsNameSaysToFfmpeg) {
  // Given to ffmpeg as it is, this name would send the video to ffmpeg's
  // standard output and leave an empty file.
  const ToolRun r =
      run_command_line("cd " + shell_quoted(temp_.dir()) + " && " + MARQUEE_TOOL_PATH +
                       " render --frames 35 --scale 1 --video pipe:1.webm 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(streams(path("pipe:1.webm")), "vp9|video|yuv420p|N/A\nopus|audio|N/A\n");
}

// The file's tags as "key=value" lines, keys in lower case (Matroska
// writes ARTIST, MP4 artist).
std::string tags(const std::string& file) {
  std::string out;
  const std::string text =
      run_command_line("ffprobe -v error -show_entries format_tags -of default " +
                       shell_quoted(file))
          .output;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("TAG:")) continue;
    std::string key = line.substr(4, line.find('=') - 4);
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "title" || key == "artist") out += key + line.substr(line.find('=')) + "\n";
  }
  return out;
}

TEST_F(VideoExport, ANamedShowsVideoIsTaggedWithItsTitleAndArtist) {
  // Each tag is one argument to ffmpeg: what looks like an option or a
  // shell's syntax in a name stays text.
  auto data = presentation("");
  const std::string title = "Night; $(touch pwned) \"Drive\" -y", author = "-metadata comment=x";
  for (const auto& [t, a, want] :
       {std::tuple{title, author, "title=" + title + "\nartist=" + author + "\n"},
        std::tuple{std::string(), std::string("Ana"), std::string("artist=Ana\n")},
        std::tuple{std::string(), std::string(), std::string()}}) {
    ASSERT_TRUE(set_metadata(data->metadata, t, a));
    const std::vector<uint8_t> file = encode_presentation(*data);
    std::ofstream(path("named.mqp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    for (const char* name : {"v.mkv", "v.mp4"}) {
      SCOPED_TRACE(std::string(name) + " " + want);
      const ToolRun r = run_command_line("cd " + shell_quoted(temp_.dir()) + " && " +
                                         MARQUEE_TOOL_PATH + " render named.mqp --frames 10 " +
                                         "--scale 1 -q --video " + name + " 2>&1");
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(tags(path(name)), want);
    }
    EXPECT_FALSE(fs::exists(path("pwned")));
  }
}

TEST_F(VideoExport, AReaderLeavingThePipeEndsTheRunWithAnError) {
  // ffmpeg, its output gone, waits for more sound while it ends and takes
  // no more frames: the run must not wait for it to.
  const ToolRun r = run_command_line(
      "{ timeout 60 " + std::string(MARQUEE_TOOL_PATH) +
      " render --frames 3000 --scale 1 --video /dev/stdout 2>" + shell_quoted(path("err")) +
      "; echo $? >" + shell_quoted(path("status")) + "; } | head -c 1000 >/dev/null");
  EXPECT_EQ(testing::read_text(path("status")), "1\n") << "124: it never ended";
  const std::string said = testing::read_text(path("err"));
  EXPECT_NE(said.find("/dev/stdout: ffmpeg"), std::string::npos) << said;
}

// A fake ffmpeg first on the PATH.
void write_program(const std::string& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body;
  ::chmod(file.c_str(), 0755);
}

TEST_F(VideoExport, AFailedVideoSaysWhyAndLeavesNothing) {
  struct Case {
    const char* what;
    const char* fake;  // the fake ffmpeg's script; null: none on the PATH at all
    const char* out;
    int status;
    const char* says;
    const char* also = "";  // more outputs
  };
  const Case cases[] = {
      {"no ffmpeg", nullptr, "v.mp4", 1, "apt-get install ffmpeg"},
      {"ffmpeg failing half-way",
       "head -c 300000 <&3 >/dev/null\necho 'first complaint' >&2\n"
       "echo 'the encoder gave up' >&2\nexit 1\n",
       "v.mp4", 1, "exit status 1): the encoder gave up"},
      {"ffmpeg leaving at once, all well", "exit 0\n", "v.webm", 1, "ffmpeg stopped reading"},
      {"ffmpeg reading everything and writing nothing, all well",
       "cat <&3 >/dev/null & cat <&4 >/dev/null\nwait\nexit 0\n", "v.mkv", 1,
       "ffmpeg ended as if all went well but left the file empty"},
      {"ffmpeg saying control characters",
       "printf 'it broke \\033]52;c;eA==\\007 and \\302\\233 2J\\n' >&2\nexit 1\n", "v.mp4", 1,
       "exit status 1): it broke \\x1b]52;c;eA==\\x07 and U+009B 2J"},
      {"a missing folder", "", "missing/v.mkv", 1, "missing/v.mkv"},
      {"a name that says no video", "", "v.avi", 2, "v.mp4"},
      {"another output failing", "", "v.mp4", 1, "/dev/full: cannot write", " --dump /dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp("video-failure");
    const std::string bin = temp.path("bin");
    fs::create_directory(bin);
    std::string search = bin;
    if (c.fake != nullptr && *c.fake != 0) write_program(bin + "/ffmpeg", c.fake);
    if (c.fake != nullptr && *c.fake == 0)
      search += ":" + fs::path(find_program("ffmpeg")).parent_path().string();
    // head and sh come from /bin for the fakes.
    if (c.fake != nullptr) search += ":/usr/bin:/bin";
    const std::string out = temp.path(c.out);
    const ToolRun r =
        run_command_line("PATH=" + shell_quoted(search) + " " + MARQUEE_TOOL_PATH +
                         " render --frames 140 --scale 1 --video " + shell_quoted(out) + " --wav " +
                         shell_quoted(temp.path("v.wav")) + c.also + " 2>&1");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    if (c.status == 1 && *c.also == 0) {
      EXPECT_NE(r.output.find(out), std::string::npos) << r.output;
    }
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
    EXPECT_EQ(temp.entries(), 1u) << "nothing but the fake's folder is left";
  }
}

// An ffmpeg that leaves something running with its standard error (a
// helper of a wrapper script) has still ended: the run takes its word and
// does not wait for the helper, which goes with it.
TEST_F(VideoExport, WhatFfmpegLeavesRunningHoldsNothingUp) {
  const std::string bin = path("bin");
  fs::create_directory(bin);
  write_program(bin + "/ffmpeg",
                "sleep 60 &\necho $! > " + shell_quoted(path("pid")) +
                    "\ncat <&3 >/dev/null & c1=$!\ncat <&4 >/dev/null & c2=$!\nwait $c1 $c2\n"
                    "for a; do last=$a; done\nprintf video > \"${last#file:}\"\nexit 0\n");
  const auto started = testing::Clock::now();
  const ToolRun r = run_command_line("PATH=" + shell_quoted(bin + ":/usr/bin:/bin") + " " +
                                     MARQUEE_TOOL_PATH + " render --frames 70 --scale 1 --video " +
                                     shell_quoted(path("v.mkv")) + " 2>&1");
  const double seconds = std::chrono::duration<double>(testing::Clock::now() - started).count();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_LT(seconds, 20) << "the run waited for what ffmpeg left running";
  EXPECT_EQ(testing::read_text(path("v.mkv")), "video");
  const std::string pid = testing::read_text(path("pid"));
  ASSERT_FALSE(pid.empty());
  // Killed, which takes effect a moment later: gone, or a zombie.
  const auto ended = [&pid] {
    const std::string stat =
        testing::read_text("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the helper outlived the run";
  if (!gone) ::kill(std::stoi(pid), SIGKILL);
}

TEST_F(VideoExport, ASignalEndsFfmpegWithTheRun) {
  // A fake ffmpeg that never reads: the run waits on it when the signal
  // comes, and it would outlive the run by a minute if nothing ended it.
  const std::string bin = path("bin");
  fs::create_directory(bin);
  write_program(bin + "/ffmpeg", "echo $$ > " + shell_quoted(path("pid")) + "\nexec sleep 60\n");
  const std::string search = "PATH=" + bin + ":/usr/bin:/bin";
  testing::Process tool(
      {MARQUEE_TOOL_PATH, "render", "--frames", "100000", "--scale", "1", "--video", path("v.mkv")},
      {search}, path("out"), path("err"));
  const auto give_up = testing::Clock::now() + 10s;
  while (!fs::exists(path("pid")) || testing::read_text(path("pid")).empty()) {
    ASSERT_LT(testing::Clock::now(), give_up) << "the fake ffmpeg never started";
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(200ms);
  tool.kill(SIGTERM);
  EXPECT_EQ(tool.wait_for(10s), 128 + SIGTERM) << testing::read_text(path("err"));
  const pid_t fake = std::stoi(testing::read_text(path("pid")));
  // Gone, or a zombie that nothing has reaped yet: no longer running.
  const auto ended = [fake] {
    const std::string stat = testing::read_text("/proc/" + std::to_string(fake) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "ffmpeg outlived the run";
  if (!gone) ::kill(fake, SIGKILL);
  EXPECT_FALSE(fs::exists(path("v.mkv")));
  EXPECT_EQ(temp_.entries(), 4u) << "bin, pid, out and err, and no temporary";
}

}  // namespace
}  // namespace marquee
