#include "export/gif_encoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace marquee::exports {

namespace {

// A frame held longer than this is written again as one unchanged pixel,
// since a GIF delay ends at 655.35 s.
constexpr uint64_t k_longest_delay_cs = 60000;
constexpr uint64_t k_delay_field_max = 0xFFFF;
// A graphic control extension: '!', 0xF9, 4, flags, then the delay.
constexpr size_t k_delay_offset = 4;

void copy_palette(const std::array<Rgb, 256>& palette, ColorMapObject& map) {
  for (size_t e = 0; e < 256; ++e)
    map.Colors[e] = GifColorType{palette[e][0], palette[e][1], palette[e][2]};
}

}  // namespace

GifEncoder::GifEncoder(std::FILE* out, uint32_t width, uint32_t height, std::string comment)
    : out_(out), width_(width), height_(height), comment_(std::move(comment)) {}

GifEncoder::~GifEncoder() {
  if (gif_ != nullptr) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
  if (global_map_ != nullptr) GifFreeMapObject(global_map_);
}

int GifEncoder::write_bytes(GifFileType* gif, const unsigned char* bytes, int n) {
  auto* self = static_cast<GifEncoder*>(gif->UserData);
  if (n <= 0) return 0;
  try {
    self->held_.insert(self->held_.end(), bytes, bytes + n);
  } catch (...) {
    return 0;
  }
  return n;
}

void GifEncoder::fail(const std::string& what) {
  if (failed_) return;
  failed_ = true;
  error_ = what;
}

bool GifEncoder::start(const IndexedImage& first) {
  int error = 0;
  gif_ = EGifOpen(this, &GifEncoder::write_bytes, &error);
  global_map_ = GifMakeMapObject(256, nullptr);
  if (gif_ == nullptr || global_map_ == nullptr) {
    fail(std::string("cannot start the GIF: ") + GifErrorString(error));
    return false;
  }
  global_ = first.palette;
  copy_palette(global_, *global_map_);
  EGifSetGifVersion(gif_, true);
  // NETSCAPE2.0 with a loop count of 0: play forever.
  static constexpr char k_application[] = "NETSCAPE2.0";
  static constexpr unsigned char k_loop_forever[] = {1, 0, 0};
  if (EGifPutScreenDesc(gif_, static_cast<int>(width_), static_cast<int>(height_), 8, 0,
                        global_map_) == GIF_ERROR ||
      EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, k_application) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 3, k_loop_forever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    fail(std::string("cannot write the GIF's header: ") + GifErrorString(gif_->Error));
    return false;
  }
  if (!comment_.empty() && !put_comment()) {
    fail(std::string("cannot write the GIF's comment: ") + GifErrorString(gif_->Error));
    return false;
  }
  return true;
}

bool GifEncoder::put_comment() {
  // A GIF89a comment extension: the text in sub-blocks of at most 255 bytes.
  constexpr size_t k_sub_block_bytes = 255;
  if (EGifPutExtensionLeader(gif_, COMMENT_EXT_FUNC_CODE) == GIF_ERROR) return false;
  for (size_t at = 0; at < comment_.size(); at += k_sub_block_bytes) {
    const size_t n = std::min(k_sub_block_bytes, comment_.size() - at);
    if (EGifPutExtensionBlock(gif_, static_cast<int>(n), comment_.data() + at) == GIF_ERROR)
      return false;
  }
  return EGifPutExtensionTrailer(gif_) != GIF_ERROR;
}

bool GifEncoder::put_frame(const IndexedImage& image) {
  GifPatch& patch = patch_;
  // A frame after the first is stored with a table of only the colours it
  // stores: a frame of few colours then takes few bits a pixel.
  const bool local = frames_ > 0;
  if (local) restate_in_own_table(patch, image.palette, own_table_);
  if (patch.transparent) transparent_ = *patch.transparent;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = 0;  // set once the next frame's start is known
  control.TransparentColor = patch.transparent ? int{*patch.transparent} : NO_TRANSPARENT_COLOR;
  unsigned char extension[4];
  EGifGCBToExtension(&control, extension);
  const size_t offset = held_.size();
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) return false;
  held_frames_.push_back(offset);

  ColorMapObject* map = nullptr;
  if (local) {
    map = GifMakeMapObject(static_cast<int>(own_table_.size()), nullptr);
    if (map == nullptr) return false;
    for (size_t e = 0; e < own_table_.size(); ++e)
      map->Colors[e] = GifColorType{own_table_[e][0], own_table_[e][1], own_table_[e][2]};
  }
  const PixelRect& rect = patch.rect;
  // giflib keeps a copy of the table.
  const int described =
      EGifPutImageDesc(gif_, static_cast<int>(rect.left), static_cast<int>(rect.top),
                       static_cast<int>(rect.width), static_cast<int>(rect.height), false, map);
  if (map != nullptr) GifFreeMapObject(map);
  if (described == GIF_ERROR) return false;
  // giflib masks the pixels to the table's size in place, which leaves
  // 8-bit indices as they are.
  if (EGifPutLine(gif_, patch.pixels.data(), static_cast<int>(patch.pixels.size())) == GIF_ERROR)
    return false;
  ++frames_;
  return true;
}

void GifEncoder::set_delay(size_t frame_offset, uint64_t delay_cs) {
  const uint64_t d = std::min(delay_cs, k_delay_field_max);
  if (frame_offset + k_delay_offset + 1 >= held_.size()) return;
  held_[frame_offset + k_delay_offset] = static_cast<uint8_t>(d & 0xFF);
  held_[frame_offset + k_delay_offset + 1] = static_cast<uint8_t>(d >> 8);
}

void GifEncoder::flush_until(size_t offset) {
  offset = std::min(offset, held_.size());
  if (offset == 0) return;
  if (!failed_ && std::fwrite(held_.data(), 1, offset, out_) != offset)
    fail("cannot write the GIF (disk full?)");
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
  for (size_t& f : held_frames_) f -= std::min(f, offset);
}

void GifEncoder::add(IndexedImage& image, uint64_t start_cs) {
  if (failed_ || finished_ || !delays_.keeps(start_cs)) return;
  if (image.width != width_ || image.height != height_ ||
      image.indices.size() != size_t{width_} * height_) {
    fail("a frame of the wrong size was given to the GIF");
    return;
  }
  if (gif_ == nullptr) {
    // The first frame covers the screen, with nothing under it to show through.
    if (!start(image)) return;
    patch_.rect = {0, 0, width_, height_};
    patch_.pixels = image.indices;
    patch_.transparent.reset();
  } else {
    PixelRect rect = changed_rect(shown_, image);
    if (rect.empty()) {
      if (start_cs - last_start_cs_ < k_longest_delay_cs) return;
      rect = {0, 0, 1, 1};
    }
    make_patch(shown_, image, rect, transparent_, patch_);
  }
  const std::optional<uint64_t> final_delay = delays_.keep(start_cs);
  if (final_delay && held_frames_.size() >= 2) {
    set_delay(held_frames_.front(), *final_delay);
    flush_until(held_frames_[1]);
    held_frames_.erase(held_frames_.begin());
  }
  last_start_cs_ = start_cs;
  if (!put_frame(image)) {
    fail(std::string("cannot encode the GIF: ") + GifErrorString(gif_->Error));
    return;
  }
  std::swap(shown_, image);
}

bool GifEncoder::finish(uint64_t end_cs, std::string& error) {
  if (finished_) {
    if (failed_) error = error_;
    return !failed_;
  }
  if (!failed_ && gif_ == nullptr) {
    // No frame at all: one black screen.
    IndexedImage black;
    black.width = width_;
    black.height = height_;
    black.indices.assign(size_t{width_} * height_, 0);
    add(black, 0);
  }
  finished_ = true;
  if (!failed_ && !held_frames_.empty()) {
    const GifDelays::Ending ending = delays_.finish(end_cs);
    if (ending.drop_last) {
      held_.resize(held_frames_.back());
      held_frames_.pop_back();
      --frames_;
    } else {
      set_delay(held_frames_.back(), ending.last_cs);
    }
    if (ending.before_last_cs && !held_frames_.empty())
      set_delay(held_frames_.front(), *ending.before_last_cs);
  }
  int close_error = 0;
  const int closed = gif_ != nullptr ? EGifCloseFile(gif_, &close_error) : GIF_OK;
  gif_ = nullptr;
  if (closed == GIF_ERROR) fail(std::string("cannot end the GIF: ") + GifErrorString(close_error));
  flush_until(held_.size());
  // A short GIF can sit whole in the stream's buffer: its write fails only
  // when the buffer goes out, which is the GIF's failure to name.
  if (!failed_ && std::fflush(out_) != 0) fail("cannot write the GIF (disk full?)");
  if (failed_) error = error_;
  return !failed_;
}

}  // namespace marquee::exports
