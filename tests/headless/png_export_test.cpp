// render's PNG outputs: every frame of a folder, screenshots and --scale
// against the frames they were made of, and what a run leaves when an
// image output cannot be written or the run is stopped.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/png_image.h"
#include "export/rgb_image.h"
#include "files/read_file.h"
#include "files/temporaries.h"
#include "host/headless/progress.h"
#include "host/headless/render.h"
#include "support/png_decode.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

extern char** environ;

namespace {

using namespace marquee;
using marquee::testing::decode_png;
using marquee::testing::read_bytes;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;
namespace fs = std::filesystem;

// The built-in show with a key at frame 400 fades, wipes and cycles, and
// ends on its closing text screen at frame 465.
constexpr uint32_t k_key_frame = 400;
constexpr uint32_t k_last_frame = 465;

// The pixels per unit of a PNG's pHYs chunk as "X:Y", or "" without one.
std::string phys_of(const std::vector<uint8_t>& png) {
  auto be32 = [&png](size_t at) {
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
           png[at + 3];
  };
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + be32(at))
    if (std::memcmp(&png[at + 4], "pHYs", 4) == 0 && at + 17 <= png.size())
      return std::to_string(be32(at + 8)) + ":" + std::to_string(be32(at + 12));
  return "";
}

// Where two images first differ, for a message; "" when they are equal.
std::string first_difference(const exports::RgbImage& want, const exports::RgbImage& got) {
  if (want.width != got.width || want.height != got.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (size_t i = 0; i < want.rgb.size(); ++i)
    if (want.rgb[i] != got.rgb[i]) {
      const size_t pixel = i / 3;
      return "pixel (" + std::to_string(pixel % want.width) + ", " +
             std::to_string(pixel / want.width) + ") component " + std::to_string(i % 3) + " is " +
             std::to_string(got.rgb[i]) + ", expected " + std::to_string(want.rgb[i]);
    }
  return "";
}

exports::RgbImage decoded(const std::string& path) {
  exports::RgbImage image;
  std::string error;
  EXPECT_TRUE(decode_png(read_bytes(path), image, error)) << path << ": " << error;
  return image;
}

std::unique_ptr<PresentationData> builtin_show() {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(builtin_presentation_file(), *data, error)) << error;
  return data;
}

// What a dump does not hold of a frame: the cursor and the blink phases.
struct Cursor {
  uint32_t row = 0, column = 0;
  bool visible = false, characters = true, shows = true;
};

class KeepsCursors : public headless::FrameConsumer {
 public:
  void on_frame(const hw::Machine&, const hw::Frame& f) override {
    cursors[f.number] = {f.cursor_row, f.cursor_column, f.cursor_visible, f.blink_shows_characters,
                         f.blink_shows_cursor};
  }
  std::map<uint32_t, Cursor> cursors;
};

// The monitor's picture of chosen frames, spread over width x height.
class KeepsPictures : public headless::FrameConsumer {
 public:
  KeepsPictures(std::vector<uint32_t> frames, uint32_t width, uint32_t height)
      : frames_(std::move(frames)), width_(width), height_(height) {}
  void on_frame(const hw::Machine&, const hw::Frame& f) override {
    for (uint32_t k : frames_)
      if (k == f.number) {
        exports::RgbImage native;
        exports::frame_to_rgb(f, native);
        pictures[k] = exports::scale_nearest(native, width_, height_);
      }
  }
  std::map<uint32_t, exports::RgbImage> pictures;

 private:
  std::vector<uint32_t> frames_;
  uint32_t width_, height_;
};

headless::RenderRequest show_with_key() {
  headless::RenderRequest request;
  request.run.key_frames = {k_key_frame};
  request.quiet = true;
  return request;
}

// Renders with a dump and --png and compares every file with its dump
// frame; counts in seen the records, the frames of each kind and the
// files the folder holds.
void compare_native_frames(PresentationData& data, headless::RenderRequest request,
                           std::map<std::string, int>& seen) {
  TempDir temp("png");
  request.dump_path = temp.path("d");
  request.png_dir = temp.path("frames");
  KeepsCursors cursors;
  request.run.consumers = {&cursors};
  std::string error;
  ASSERT_EQ(headless::render(data, request, error), 0) << error;

  const std::vector<uint8_t> dump = read_bytes(request.dump_path);
  auto frame = std::make_unique<hw::Frame>();
  for (size_t at = 0; at + 24 <= dump.size(); ++seen["records"]) {
    const uint8_t* r = dump.data() + at;
    uint32_t k = 0, body = 0;
    uint64_t t = 0;
    std::memcpy(&k, r + 4, 4);
    std::memcpy(&t, r + 8, 8);
    std::memcpy(&body, r + 20, 4);
    ASSERT_LE(at + 24 + body, dump.size());
    hw::read_frame_body(r[16], (r[17] & 1) != 0, k, t, r + 24, *frame);
    at += 24 + body;
    const Cursor& c = cursors.cursors[k];
    frame->cursor_row = c.row;
    frame->cursor_column = c.column;
    frame->cursor_visible = c.visible;
    frame->blink_shows_characters = c.characters;
    frame->blink_shows_cursor = c.shows;
    exports::RgbImage want;
    exports::frame_to_rgb(*frame, want);

    const std::string file = request.png_dir + "/" + files::numbered_file_name("frame-", k, ".png");
    const std::vector<uint8_t> png = read_bytes(file);
    exports::RgbImage got;
    ASSERT_TRUE(decode_png(png, got, error)) << file << ": " << error;
    const std::string difference = first_difference(want, got);
    ASSERT_EQ(difference, "") << "frame " << k;
    EXPECT_EQ(phys_of(png), frame->graphics() ? "6:5" : "27:20") << "frame " << k;
    ++seen[frame->blanked ? "blanked" : frame->graphics() ? "graphics" : "text"];
  }
  seen["files"] = static_cast<int>(
      std::distance(fs::directory_iterator(request.png_dir), fs::directory_iterator()));
  EXPECT_EQ(temp.entries(), 2u) << "no temporary is left";
}

TEST(PngExport, EveryNativeFrameIsTheDumpsFrameThroughItsPalette) {
  std::map<std::string, int> seen;
  compare_native_frames(*builtin_show(), show_with_key(), seen);
  EXPECT_EQ(seen["records"], static_cast<int>(k_last_frame));
  EXPECT_EQ(seen["files"], seen["records"]) << "one file a frame";
  EXPECT_GT(seen["graphics"], 300) << "the run shows the picture";
  EXPECT_GT(seen["text"], 0) << "and ends on the text screen";

  // The built-in show never blanks the screen; this one does.
  auto blanking = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(files::read_presentation_file(
      std::string(MARQUEE_SOURCE_DIR) + "/tests/conformance/wait_and_blank.mqp", *blanking, error))
      << error;
  headless::RenderRequest request;
  request.run.frames = 700;
  request.quiet = true;
  seen.clear();
  compare_native_frames(*blanking, request, seen);
  EXPECT_EQ(seen["files"], 700);
  EXPECT_GT(seen["blanked"], 0);
}

TEST(PngExport, ScaledImagesAreTheNearestNeighbourMapOfTheFrame) {
  TempDir temp("png-scale");
  auto data = builtin_show();
  headless::RenderRequest request = show_with_key();
  request.scale = 2;
  request.png_dir = temp.path("frames");
  // A picture frame and the closing text screen, whose 9-dot cells lose
  // their ninth dot at 640 wide.
  const std::vector<uint32_t> shots = {200, k_last_frame};
  for (uint32_t k : shots)
    request.screenshots.emplace_back(k, temp.path(std::to_string(k) + ".png"));
  KeepsPictures pictures(shots, 640, 480);
  request.run.consumers = {&pictures};
  std::string error;
  ASSERT_EQ(headless::render(*data, request, error), 0) << error;
  for (uint32_t k : shots) {
    for (const std::string& file :
         {temp.path(std::to_string(k) + ".png"),
          request.png_dir + "/" + files::numbered_file_name("frame-", k, ".png")}) {
      EXPECT_EQ(first_difference(pictures.pictures[k], decoded(file)), "") << file;
      EXPECT_EQ(phys_of(read_bytes(file)), "") << file << ": square pixels need no pHYs";
    }
  }
}

TEST(PngExport, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
  TempDir temp("png-fail");
  fs::create_directory(temp.path("full"));
  std::ofstream(temp.path("full/keep")) << "mine";
  fs::create_directory(temp.path("empty"));
  std::ofstream(temp.path("file")) << "mine";
  const std::string key = " --key-at " + std::to_string(k_key_frame);
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--frames 5 --png " + temp.path("full"), 1, temp.path("full") + ": the folder is not empty"},
      {"--frames 5 --png " + temp.path("file"), 1, temp.path("file") + ": is not a folder"},
      {"--frames 5 --png " + temp.path("no/such"), 1, temp.path("no/such")},
      {"--frames 5 --png " + temp.path("empty") + "/.", 1, "own name"},
      {"--frames 5 --png " + temp.path("empty") + " --screenshot 3 /dev/full", 1, "/dev/full"},
      {key + " --png " + temp.path("empty") + " --screenshot 600 " + temp.path("s.png"), 1,
       "--screenshot 600 " + temp.path("s.png") + ": the run's last frame is 465"},
      {"--frames 50 --screenshot 51 " + temp.path("s.png"), 1, "stops after frame 50"},
      {"--frames 5 --png " + temp.path("empty") + " --screenshot 3 " + temp.path("empty/s.png"), 2,
       "inside it"},
      {"--frames 5 --png " + temp.path("new") + " --dump " + temp.path("new"), 2, "inside it"},
      {"--frames 5 --screenshot 3 " + temp.path("s.gif"), 2, "s.png"},
      {"--frames 5 --screenshot 0 " + temp.path("s.png"), 2, "from 1 up"},
      {"--frames 5 --png " + temp.path("new") + " --scale 9", 2, "from 1 to 8"},
  };
  for (const auto& c : cases) {
    const ToolRun r = tool("render " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(temp.entries(), 3u) << c.args << ": nothing is added";
    EXPECT_TRUE(fs::is_empty(temp.path("empty"))) << c.args;
    EXPECT_EQ(read_bytes(temp.path("full/keep")).size(), 4u) << c.args;
  }
}

TEST(PngExport, AnEmptyFolderIsReplacedAndTheRunSaysWhatItWrote) {
  TempDir temp("png-ok");
  fs::create_directory(temp.path("frames"));
  ToolRun r = tool("render --frames 70 --png " + temp.path("frames") + "/ --screenshot 7 " +
                   temp.path("s.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "wrote 70 frames (0:01.00 of show): " + temp.path("frames") + "/ (70 PNG), " +
                          temp.path("s.png") + "\n");
  EXPECT_TRUE(fs::exists(temp.path("frames/frame-000070.png")));
  EXPECT_EQ(read_bytes(temp.path("s.png")), read_bytes(temp.path("frames/frame-000007.png")));
  EXPECT_EQ(temp.entries(), 2u);
  r = tool("render -q --frames 3 --screenshot 2 " + temp.path("q.png"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "") << "-q silences the closing line";
}

TEST(PngExport, ProgressAndShowTimesReadAsClockTimes) {
  EXPECT_EQ(headless::show_time_text(700), "0:10.00");
  EXPECT_EQ(headless::show_time_text(69), "0:00.98") << "rounded down";
  EXPECT_EQ(headless::show_time_text(70 * 3661), "1:01:01.00");
  EXPECT_EQ(headless::progress_text(100, 0.5, {}), "frame 100, 200 frames/s");
  EXPECT_EQ(headless::progress_text(100, 0.5, {1000, false}),
            "frame 100 of 1000, 200 frames/s, 0:05 left");
  EXPECT_EQ(headless::progress_text(100, 0.5, {1000, true}),
            "frame 100, 200 frames/s, at most 0:05 left");
  EXPECT_EQ(headless::progress_text(1000, 0.5, {1000, false}),
            "frame 1000 of 1000, 2000 frames/s, 0:00 left");
}

// A signal in the middle of a run removes the temporary folder and every
// frame in it, and leaves the empty folder it was to replace.
TEST(PngExport, ASignalRemovesTheFramesWrittenSoFar) {
  TempDir temp("png-signal");
  fs::create_directory(temp.path("frames"));
  std::vector<std::string> args = {MARQUEE_TOOL_PATH, "render", "--frames",
                                   "2000000",         "--png",  temp.path("frames")};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
  // Wait until the temporary folder beside the target holds frames.
  auto frames_so_far = [&temp] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp.dir(), ec))
      if (e.path().filename() != "frames" && e.is_directory(ec))
        return std::distance(fs::directory_iterator(e.path(), ec), fs::directory_iterator());
    return std::ptrdiff_t{0};
  };
  int status = 0;
  for (int i = 0; i < 3000 && frames_so_far() < 100; ++i) {
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended before the signal";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(frames_so_far(), 100);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_EQ(temp.entries(), 1u) << "the temporary folder is gone";
  EXPECT_TRUE(fs::is_empty(temp.path("frames")));
}

}  // namespace
