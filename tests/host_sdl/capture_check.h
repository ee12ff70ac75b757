// What a capture from the window must hold, checked against the built-in
// show run headless: a GIF of frames first..last, decoded with giflib and
// played as a viewer plays it, shows at each of its due times the capture
// render --gif would show there, scaled to 640x480.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/frame_image.h"
#include "export/gif_timing.h"
#include "host/headless/headless.h"

namespace marquee::testing {

// Compares each GIF due time of the captures first..last with the
// capture shown there, as the headless run draws and scales it.
class GifAgainstRun : public headless::FrameConsumer {
 public:
  GifAgainstRun(GifFileType& gif, uint32_t first) : gif_(gif), first_(first) {
    canvas_.assign(size_t(gif.SWidth) * size_t(gif.SHeight), exports::Rgb{0, 0, 0});
    uint64_t t = 0;
    for (int i = 0; i < gif.ImageCount; ++i) {
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(&gif, i, &control);
      transparent_.push_back(control.TransparentColor);
      starts_.push_back(t);
      t += uint64_t(control.DelayTime);
      if (control.DisposalMode != DISPOSE_DO_NOT && control.DisposalMode != DISPOSAL_UNSPECIFIED)
        faults.push_back("frame " + std::to_string(i) + " asks to be disposed of");
    }
    end_cs = t;
  }

  void on_frame(const hw::Machine&, const hw::Frame& frame) override {
    if (frame.number < first_) return;
    const uint32_t k = frame.number - first_ + 1;  // on the GIF's clock
    for (; clock_.capture_of(next_j_) <= k; ++next_j_) {
      if (clock_.capture_of(next_j_) != k) continue;
      exports::frame_to_indexed(frame, native_);
      exports::scale_indexed(native_, uint32_t(gif_.SWidth), uint32_t(gif_.SHeight), scaled_);
      const uint64_t cs = clock_.due_cs(next_j_);
      // The last 2 cs may be dropped as too short to show.
      if (cs + exports::k_gif_min_delay_cs > end_cs) continue;
      while (next_image_ < gif_.ImageCount && starts_[size_t(next_image_)] <= cs)
        draw(next_image_++);
      ++checked;
      for (size_t p = 0; p < canvas_.size(); ++p)
        if (canvas_[p] != scaled_.palette[scaled_.indices[p]]) {
          faults.push_back("at " + std::to_string(cs) + " cs the GIF does not show capture " +
                           std::to_string(frame.number) + " (first differing pixel " +
                           std::to_string(p % size_t(gif_.SWidth)) + "," +
                           std::to_string(p / size_t(gif_.SWidth)) + ")");
          break;
        }
    }
  }

  uint64_t end_cs = 0;
  uint64_t checked = 0;
  std::vector<std::string> faults;

 private:
  void draw(int i) {
    const SavedImage& image = gif_.SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif_.SColorMap;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        if (d.Left + x >= gif_.SWidth || d.Top + y >= gif_.SHeight) continue;
        const uint8_t index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
        if (index == transparent_[size_t(i)]) continue;  // the frame before shows through
        exports::Rgb c{1, 2, 3};  // an index past the table shows as a mismatch
        if (map != nullptr && index < map->ColorCount)
          c = {map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue};
        canvas_[size_t(d.Top + y) * size_t(gif_.SWidth) + size_t(d.Left + x)] = c;
      }
  }

  GifFileType& gif_;
  uint32_t first_;
  exports::GifClock clock_{exports::k_gif_default_fps};
  std::vector<uint64_t> starts_;
  std::vector<int> transparent_;  // NO_TRANSPARENT_COLOR (-1) for none
  std::vector<exports::Rgb> canvas_;
  int next_image_ = 0;
  uint64_t next_j_ = 0;
  exports::IndexedImage native_, scaled_;
};

// The GIF at path holds the built-in show's frames first..last as render
// --gif makes a GIF: 640x480, looping, its delays adding up to the
// captures' time, each due time showing its capture.
inline ::testing::AssertionResult gif_of_builtin_frames(const std::string& path, uint32_t first,
                                                        uint32_t last) {
  int error = 0;
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpenFileName(path.c_str(), &error),
                                                           [](GifFileType* g) {
                                                             int e = 0;
                                                             DGifCloseFile(g, &e);
                                                           });
  if (!gif || DGifSlurp(gif.get()) != GIF_OK)
    return ::testing::AssertionFailure() << path << ": giflib cannot read it";
  if (gif->SWidth != 640 || gif->SHeight != 480 || gif->ImageCount == 0)
    return ::testing::AssertionFailure() << path << ": " << gif->SWidth << "x" << gif->SHeight
                                         << " with " << gif->ImageCount << " frames";
  const SavedImage& opening = gif->SavedImages[0];
  if (opening.ExtensionBlockCount < 1 ||
      std::string(reinterpret_cast<char*>(opening.ExtensionBlocks[0].Bytes), 11) != "NETSCAPE2.0")
    return ::testing::AssertionFailure() << path << ": does not loop";
  GifAgainstRun check(*gif, first);
  auto data = std::make_unique<PresentationData>();
  std::string why;
  if (!decode_presentation(builtin_presentation_file(), *data, why))
    return ::testing::AssertionFailure() << why;
  headless::HeadlessOptions options;
  options.frames = last;
  options.consumers = {&check};
  headless::run_headless(*data, options);
  const uint32_t n = last - first + 1;
  if (check.end_cs != exports::GifClock::end_cs(n))
    return ::testing::AssertionFailure()
           << path << ": lasts " << check.end_cs << " cs, frames " << first << " to " << last
           << " last " << exports::GifClock::end_cs(n) << " cs";
  const exports::GifClock clock(exports::k_gif_default_fps);
  if (check.checked + 1 < clock.frames_within(n))
    return ::testing::AssertionFailure() << path << ": only " << check.checked << " of "
                                         << clock.frames_within(n) << " due times were checked";
  if (!check.faults.empty())
    return ::testing::AssertionFailure()
           << path << ": " << check.faults.size() << " faults, the first: " << check.faults[0];
  return ::testing::AssertionSuccess();
}

}  // namespace marquee::testing
