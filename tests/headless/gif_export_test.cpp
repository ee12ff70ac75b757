// render --gif: the GIF decoded with giflib and composited as a viewer
// does, against the captures of the same run drawn and scaled directly.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"
#include "export/frame_image.h"
#include "export/gif_timing.h"
#include "host/headless/headless.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using marquee::exports::GifClock;
using marquee::exports::IndexedImage;
using marquee::exports::Rgb;
using marquee::testing::read_bytes;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

GifFile slurp(const std::string& path) {
  int error = 0;
  GifFile gif(DGifOpenFileName(path.c_str(), &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK) return nullptr;
  return gif;
}

Rgb colour(const ColorMapObject* map, uint8_t index) {
  if (map == nullptr || index >= map->ColorCount) return {1, 2, 3};  // shows up as a mismatch
  const GifColorType c = map->Colors[index];
  return {c.Red, c.Green, c.Blue};
}

bool same_table(const ColorMapObject* a, const ColorMapObject* b) {
  if (a == nullptr || b == nullptr || a->ColorCount != b->ColorCount) return false;
  for (int e = 0; e < a->ColorCount; ++e)
    if (colour(a, uint8_t(e)) != colour(b, uint8_t(e))) return false;
  return true;
}

// The GIF as a viewer plays it: frame i goes up at starts[i] over what the
// frames before left, after the previous frame's disposal.
class Viewer {
 public:
  explicit Viewer(const GifFileType& gif) : gif_(gif) {
    canvas_.assign(size_t(gif.SWidth) * gif.SHeight, background());
    uint64_t t = 0;
    for (int i = 0; i < gif.ImageCount; ++i) {
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif), i, &control);
      controls_.push_back(control);
      starts_.push_back(t);
      t += uint64_t(control.DelayTime);
    }
    end_cs_ = t;
  }
  // What is on screen at time cs.
  const std::vector<Rgb>& at(uint64_t cs) {
    while (next_ < gif_.ImageCount && starts_[next_] <= cs) draw(next_++);
    return canvas_;
  }
  uint64_t end_cs() const { return end_cs_; }
  const std::vector<GraphicsControlBlock>& controls() const { return controls_; }

 private:
  Rgb background() const { return colour(gif_.SColorMap, uint8_t(gif_.SBackGroundColor)); }
  void draw(int i) {
    if (i > 0) {
      const GifImageDesc& before = gif_.SavedImages[i - 1].ImageDesc;
      if (controls_[i - 1].DisposalMode == DISPOSE_BACKGROUND) fill(before, background());
      if (controls_[i - 1].DisposalMode == DISPOSE_PREVIOUS) canvas_ = saved_;
    }
    if (controls_[i].DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
    const SavedImage& image = gif_.SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif_.SColorMap;
    const int transparent = controls_[i].TransparentColor;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const uint8_t index = image.RasterBits[size_t(y) * d.Width + x];
        // The transparent index leaves what the frames before drew.
        if (index == transparent) continue;
        if (d.Left + x < gif_.SWidth && d.Top + y < gif_.SHeight)
          canvas_[size_t(d.Top + y) * gif_.SWidth + size_t(d.Left + x)] = colour(map, index);
      }
  }
  void fill(const GifImageDesc& d, Rgb c) {
    for (int y = d.Top; y < d.Top + d.Height && y < gif_.SHeight; ++y)
      for (int x = d.Left; x < d.Left + d.Width && x < gif_.SWidth; ++x)
        canvas_[size_t(y) * gif_.SWidth + size_t(x)] = c;
  }

  const GifFileType& gif_;
  std::vector<GraphicsControlBlock> controls_;
  std::vector<uint64_t> starts_;
  uint64_t end_cs_ = 0;
  std::vector<Rgb> canvas_, saved_;
  int next_ = 0;
};

// Runs the show again in-process and compares every GIF frame's due time
// with the capture it shows, drawn and scaled by the image functions.
class Comparer : public marquee::headless::FrameConsumer {
 public:
  Comparer(Viewer& viewer, const GifClock& clock, uint32_t w, uint32_t h)
      : viewer_(viewer), clock_(clock), w_(w), h_(h) {}
  void on_frame(const marquee::hw::Machine&, const marquee::hw::Frame& frame) override {
    for (; clock_.capture_of(next_j_) <= frame.number; ++next_j_) {
      if (clock_.capture_of(next_j_) != frame.number) continue;  // a capture the run skipped
      marquee::exports::frame_to_indexed(frame, native_);
      marquee::exports::scale_indexed(native_, w_, h_, scaled_);
      const uint64_t cs = clock_.due_cs(next_j_);
      const std::vector<Rgb>& shown = viewer_.at(cs);
      for (size_t p = 0; p < shown.size(); ++p)
        if (shown[p] != scaled_.palette[scaled_.indices[p]]) {
          mismatches.push_back({cs, frame.number, uint32_t(p % w_), uint32_t(p / w_)});
          break;
        }
      ++checked;
    }
  }
  struct Mismatch {
    uint64_t cs;
    uint32_t capture, x, y;
  };
  std::vector<Mismatch> mismatches;
  uint64_t checked = 0;

 private:
  Viewer& viewer_;
  const GifClock& clock_;
  uint32_t w_, h_;
  uint64_t next_j_ = 0;
  IndexedImage native_, scaled_;
};

TEST(GifExport, EveryFrameShowsTheCaptureDueAtItsTime) {
  const struct {
    const char* show;  // empty: the built-in one
    uint32_t key_at, frames, fps;
  } cases[] = {
      // Fades in, wipes, cycles, scrolls, fades out and ends on the text screen.
      {"", 400, 0, 50},
      // One second, frame by frame at a rate whose delays are 3 and 4 cs.
      {"", 0, 70, 30},
      {"tests/conformance/cycling_and_palette.mqp", 0, 200, 50},
  };
  TempDir temp("gif");
  for (const auto& c : cases) {
    const std::string show = *c.show ? std::string(MARQUEE_SOURCE_DIR) + "/" + c.show : "";
    std::string args = "render " + show;
    if (c.key_at) args += " --key-at " + std::to_string(c.key_at);
    if (c.frames) args += " --frames " + std::to_string(c.frames);
    args += " --fps " + std::to_string(c.fps) + " --gif " + temp.path("show.gif");
    SCOPED_TRACE(args);
    const ToolRun r = tool(args);
    ASSERT_EQ(r.status, 0) << r.output;
    GifFile gif = slurp(temp.path("show.gif"));
    ASSERT_TRUE(gif) << "giflib cannot read it";
    ASSERT_EQ(gif->SWidth, 640);
    ASSERT_EQ(gif->SHeight, 480);
    ASSERT_GT(gif->ImageCount, 0);
    const SavedImage& first = gif->SavedImages[0];
    ASSERT_GE(first.ExtensionBlockCount, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.ExtensionBlocks[0].Bytes), 11),
              "NETSCAPE2.0");
    EXPECT_EQ(first.ExtensionBlocks[1].ByteCount, 3);
    EXPECT_EQ(first.ExtensionBlocks[1].Bytes[1] | first.ExtensionBlocks[1].Bytes[2], 0)
        << "loops forever";

    Viewer viewer(*gif);
    const GifClock clock(c.fps);
    Comparer comparer(viewer, clock, 640, 480);
    auto data = std::make_unique<marquee::PresentationData>();
    std::string error;
    const std::vector<uint8_t> file =
        show.empty() ? std::vector<uint8_t>(marquee::builtin_presentation_file().begin(),
                                            marquee::builtin_presentation_file().end())
                     : read_bytes(show);
    ASSERT_TRUE(marquee::decode_presentation(file, *data, error)) << error;
    marquee::headless::HeadlessOptions options;
    if (c.key_at) options.key_frames = {c.key_at};
    if (c.frames) options.frames = c.frames;
    options.consumers = {&comparer};
    const uint32_t n = marquee::headless::run_headless(*data, options).last_frame;

    // The delays add up to the run's n/70 s, within half a hundredth.
    EXPECT_EQ(viewer.end_cs(), GifClock::end_cs(n));
    EXPECT_LE(std::abs(int64_t(viewer.end_cs() * 70) - int64_t(n) * 100), 35) << n;
    int see_through = 0;  // frames that leave unchanged pixels to the ones before
    for (int i = 0; i < gif->ImageCount; ++i) {
      const GraphicsControlBlock& control = viewer.controls()[i];
      see_through += control.TransparentColor != NO_TRANSPARENT_COLOR;
      EXPECT_GE(control.DelayTime, 2) << "frame " << i;
      EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
      const ColorMapObject* local = gif->SavedImages[i].ImageDesc.ColorMap;
      if (local != nullptr) {
        EXPECT_FALSE(same_table(local, gif->SColorMap))
            << "frame " << i << " repeats the global table as a local one";
      }
    }
    EXPECT_EQ(viewer.controls()[0].TransparentColor, NO_TRANSPARENT_COLOR) << "nothing under it";
    EXPECT_GT(see_through, gif->ImageCount / 2);
    // Every due time is checked but those in the last 2 cs, where a frame
    // too short to show is dropped.
    EXPECT_EQ(comparer.checked, clock.frames_within(n));
    for (const Comparer::Mismatch& m : comparer.mismatches)
      if (m.cs + marquee::exports::k_gif_min_delay_cs <= viewer.end_cs())
        ADD_FAILURE() << "at " << m.cs << " cs the GIF does not show capture " << m.capture
                      << " (first differing pixel " << m.x << "," << m.y << ")";
  }
}

}  // namespace

namespace {

TEST(GifExport, ANamedShowsGifCarriesItsNameInAComment) {
  TempDir temp("gif-named");
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *data, error));
  const struct {
    const char *title, *author, *comment;  // comment empty: none
  } cases[] = {
      {"Night Drive", "Ana", "Night Drive by Ana"},
      {"", "Ana", "Ana"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    ASSERT_TRUE(marquee::set_metadata(data->metadata, c.title, c.author));
    const std::vector<uint8_t> file = marquee::encode_presentation(*data);
    std::ofstream(temp.path("named.mqp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const ToolRun r =
        tool("render " + temp.path("named.mqp") + " --frames 3 --gif " + temp.path("named.gif"));
    ASSERT_EQ(r.status, 0) << r.output;
    const GifFile gif = slurp(temp.path("named.gif"));
    ASSERT_TRUE(gif);
    // Comment extensions sit before the first image, with the looping block.
    std::vector<std::string> comments;
    for (int i = 0; i < gif->SavedImages[0].ExtensionBlockCount; ++i) {
      const ExtensionBlock& b = gif->SavedImages[0].ExtensionBlocks[i];
      if (b.Function == COMMENT_EXT_FUNC_CODE)
        comments.emplace_back(reinterpret_cast<const char*>(b.Bytes), size_t(b.ByteCount));
    }
    EXPECT_EQ(comments,
              *c.comment ? std::vector<std::string>{c.comment} : std::vector<std::string>{});
  }
}

TEST(GifExport, AGifThatCannotBeWrittenLeavesNothing) {
  TempDir temp("gif-fail");
  const struct {
    std::string args;
    std::string names;
  } cases[] = {
      {"--gif /dev/full", "/dev/full"},
      {"--gif " + temp.path("missing/show.gif"), "missing"},
      // The GIF is written; the other output fails, so the GIF goes too.
      {"--gif " + temp.path("show.gif") + " --speaker-log /dev/full", "/dev/full"},
  };
  for (const auto& c : cases) {
    const ToolRun r = tool("render --frames 140 " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.names), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(temp.entries(), 0u) << c.args;
  }
}

TEST(GifExport, BadGifOptionsAreUsageErrors) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--gif show.png", ".gif"},
      {"--gif show.gif --fps 51", "at most 50"},
      {"--gif show.gif --fps 0", "1 to 70"},
      {"--gif show.gif --fps 2.5", "1 to 70"},
      {"--fps 25", "--gif"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(refuses(std::string("render --frames 3 ") + c.args, c.says));
}

}  // namespace
