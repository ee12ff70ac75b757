// An animated GIF written as the frames come, looping forever. The first
// frame is the whole screen with its palette as the global table. Each
// frame after it stores only the rectangle whose colours changed, drawn
// over the frames before it (disposal "do not dispose"): its pixels that
// keep their colour are transparent, so the frame before shows through,
// and its table of its own holds just the colours it stores. No colour is
// made up. A comment extension may name the show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/frame_image.h"
#include "export/gif_changes.h"
#include "export/gif_timing.h"

struct GifFileType;
struct ColorMapObject;

namespace marquee::exports {

class GifEncoder {
 public:
  // Every frame is width x height; the bytes go to out, which the caller
  // opens and closes. A comment (the show's caption) is stored in a
  // comment extension ahead of the frames; an empty one is left out.
  GifEncoder(std::FILE* out, uint32_t width, uint32_t height, std::string comment = {});
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;
  ~GifEncoder();

  // Whether a frame starting at start_cs would be kept (it starts at least
  // 2 cs after the last one kept), so a caller can skip making it.
  bool keeps(uint64_t start_cs) const { return delays_.keeps(start_cs); }
  // A frame due at start_cs (later than every frame before it). Takes the
  // image's contents, leaving it with the frame shown before (storage for
  // the next one). A frame that looks like the one before is not written:
  // the one before stays up for its time.
  void add(IndexedImage& image, uint64_t start_cs);
  // Ends the GIF at end_cs and writes what is still held; frames added
  // after it are ignored. False when anything failed; error says what.
  bool finish(uint64_t end_cs, std::string& error);

  bool failed() const { return failed_; }
  uint64_t frames_written() const { return frames_; }

 private:
  static int write_bytes(GifFileType* gif, const unsigned char* bytes, int n);
  bool start(const IndexedImage& first);
  bool put_comment();
  // Writes patch_ with image's palette as its table.
  bool put_frame(const IndexedImage& image);
  void set_delay(size_t frame_offset, uint64_t delay_cs);
  void flush_until(size_t offset);
  void fail(const std::string& what);

  std::FILE* out_;
  uint32_t width_, height_;
  std::string comment_;
  GifFileType* gif_ = nullptr;
  ColorMapObject* global_map_ = nullptr;
  GifDelays delays_;
  IndexedImage shown_;          // what the screen shows after the frames written
  GifPatch patch_;              // the pixels of the frame being written
  std::vector<Rgb> own_table_;  // its own colour table, when it has one
  uint8_t transparent_ = 0;     // the transparent index of the last frame that had one
  std::array<Rgb, 256> global_{};
  uint64_t last_start_cs_ = 0;
  uint64_t frames_ = 0;
  // The bytes not yet written out: the last two frames, whose delays may
  // still change, begin at held_frames_[0] and [1].
  std::vector<uint8_t> held_;
  std::vector<size_t> held_frames_;
  bool failed_ = false;
  bool finished_ = false;
  std::string error_;
};

}  // namespace marquee::exports
