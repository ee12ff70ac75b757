// The frame at its own size (320x200 or 720x400) in a pixmap on the X
// server; each changed run goes there through the connection and RENDER
// spreads it, nearest-neighbour, over exactly the window pixels the Scaler
// gives it. Runs are composited one by one: a rectangle around several
// would make the server scale every unchanged pixel in it as well, and
// scaling is most of what it does here.
#include "host/xscaler/presenter.h"

#ifdef MARQUEE_HAVE_XRENDER

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "host/xscaler/x_util.h"

namespace marquee::xscaler {

namespace {

// The largest frame: the 720x400 text screen. The 320x200 picture uses
// its top-left corner.
constexpr int k_max_w = 720;
constexpr int k_max_h = 400;

// The transform from window pixels (relative to the image's corner) to
// frame pixels, giving each window pixel the frame pixel that
// hw::nearest_source (hw/scale.h) gives it, floor(i * a / c) with a / c
// the frame width over the image width. With w the third coordinate, the
// server maps a window pixel centre (i + 1/2) to ((i + 1/2) * a + b) / c,
// worked out exactly in 64-bit integers, and its nearest filter takes the
// pixel below that point less one unit of 1/65536. The offset b takes
// back the half pixel, a / 2, and adds just over one unit, which keeps a
// point exactly on a pixel edge on the pixel to its right and is smaller
// than the least distance (1 / image width) between any other point and
// the next edge.
XTransform frame_transform(int source_w, int source_h, int dest_w, int dest_h) {
  const auto c = static_cast<XFixed>(2 * dest_w * dest_h);
  const XFixed bias = c / 65536 + 1;
  XTransform t{};
  t.matrix[0][0] = static_cast<XFixed>(2 * source_w * dest_h);
  t.matrix[0][2] = bias - static_cast<XFixed>(source_w * dest_h);
  t.matrix[1][1] = static_cast<XFixed>(2 * source_h * dest_w);
  t.matrix[1][2] = bias - static_cast<XFixed>(source_h * dest_w);
  t.matrix[2][2] = c;
  return t;
}

class ServerScaler final : public XPresenter {
 public:
  ServerScaler(Display* display, ::Window window)
      : display_(display), window_(window), watch_(display) {}

  ~ServerScaler() override {
    // What init could not make has no id to free, and a refusal here ends
    // nothing.
    CountXErrors quiet(display_);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the pixels belong to pixels_
      XDestroyImage(image_);
    }
    if (source_ != 0) XRenderFreePicture(display_, source_);
    if (target_ != 0) XRenderFreePicture(display_, target_);
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    if (pixmap_ != 0) XFreePixmap(display_, pixmap_);
  }

  bool init(std::string& why) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRenderQueryExtension(display_, &event_base, &error_base) ||
        !XRenderQueryVersion(display_, &major, &minor) || (major == 0 && minor < 6)) {
      why = "the X server has no RENDER extension 0.6";
      return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
      why = "the window's attributes cannot be read";
      return false;
    }
    XRenderPictFormat* window_format = XRenderFindVisualFormat(display_, attributes.visual);
    XRenderPictFormat* frame_format = XRenderFindStandardFormat(display_, PictStandardRGB24);
    if (window_format == nullptr || frame_format == nullptr) {
      why = "RENDER has no picture format for the window or for 24-bit pixels";
      return false;
    }
    {
      CountXErrors errors(display_);
      pixmap_ = XCreatePixmap(display_, window_, k_max_w, k_max_h, 24);
      gc_ = XCreateGC(display_, pixmap_, 0, nullptr);
      XRenderPictureAttributes none{};
      source_ = XRenderCreatePicture(display_, pixmap_, frame_format, 0, &none);
      target_ = XRenderCreatePicture(display_, window_, window_format, 0, &none);
      XRenderSetPictureFilter(display_, source_, const_cast<char*>(FilterNearest), nullptr, 0);
      if (errors.seen() != 0) {
        why = "the X server refused the frame's pixmap or pictures";
        return false;
      }
    }
    pixels_.assign(static_cast<size_t>(k_max_w) * k_max_h, 0);
    image_ =
        XCreateImage(display_, attributes.visual, 24, ZPixmap, 0,
                     reinterpret_cast<char*>(pixels_.data()), k_max_w, k_max_h, 32, k_max_w * 4);
    if (image_ == nullptr || image_->bits_per_pixel != 32) {
      why = "no 32-bit client image for the frame";
      return false;
    }
    // The pixels are 0x00RRGGBB words in the host's byte order.
    image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image_->red_mask = 0xFF0000;
    image_->green_mask = 0x00FF00;
    image_->blue_mask = 0x0000FF;
    return true;
  }

  void present(const player::FrameConverter& frame, const player::Scaler& scaler, bool full,
               int window_w, int window_h) override {
    const auto sw = frame.width(), sh = frame.height();
    const player::Rect& d = scaler.dest();
    if (sw == 0 || sw > uint32_t{k_max_w} || sh > uint32_t{k_max_h} || d.w <= 0 || d.h <= 0) return;
    if (!full && frame.runs().empty()) return;
    if (full) {
      const Transform t{static_cast<int>(sw), static_cast<int>(sh), d.w, d.h};
      if (!(t == transform_)) {
        XTransform x = frame_transform(t.source_w, t.source_h, t.dest_w, t.dest_h);
        XRenderSetPictureTransform(display_, source_, &x);
        transform_ = t;
      }
      for (uint32_t y = 0; y < sh; ++y) copy(frame, {y, 0, sw});
      XPutImage(display_, pixmap_, gc_, image_, 0, 0, 0, 0, sw, sh);
      fill_bars(d, window_w, window_h);
      composite(scaler.cover(0, sw, 0, sh), d);
    } else {
      for (const player::PixelRun& run : frame.runs()) {
        const uint32_t x1 = std::min(run.x1, sw);
        if (run.y >= sh || run.x0 >= x1) continue;
        copy(frame, run);
        const auto x = static_cast<int>(run.x0), y = static_cast<int>(run.y);
        XPutImage(display_, pixmap_, gc_, image_, x, y, x, y, x1 - run.x0, 1);
        composite(scaler.cover(run.x0, x1, run.y, run.y + 1), d);
      }
    }
    // Sent now, so that the window shows this frame before the next one is
    // paced; no round trip waits for it.
    XFlush(display_);
  }

  bool shares_memory() const override { return false; }
  bool events_waiting() override { return watch_.events_waiting(); }
  void sleep_until(int64_t due_ns) override { watch_.sleep_until(due_ns); }

 private:
  struct Transform {
    int source_w = 0, source_h = 0, dest_w = 0, dest_h = 0;
    bool operator==(const Transform&) const = default;
  };

  void copy(const player::FrameConverter& frame, player::PixelRun run) {
    const uint32_t x1 = std::min(run.x1, frame.width());
    if (run.x0 >= x1) return;
    uint32_t* out = pixels_.data() + static_cast<size_t>(run.y) * k_max_w;
    const size_t at = static_cast<size_t>(run.y) * frame.width();
    if (frame.indexed()) {
      const uint8_t* in = frame.indices() + at;
      const uint32_t* palette = frame.palette();
      for (uint32_t x = run.x0; x < x1; ++x) out[x] = palette[in[x]];
    } else {
      std::memcpy(out + run.x0, frame.pixels() + at + run.x0, (x1 - run.x0) * 4u);
    }
  }

  void composite(const player::Rect& r, const player::Rect& d) {
    if (r.w <= 0 || r.h <= 0) return;
    XRenderComposite(display_, PictOpSrc, source_, 0, target_, r.x - d.x, r.y - d.y, 0, 0, r.x, r.y,
                     static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
  }

  void fill_bars(const player::Rect& d, int w, int h) {
    XRectangle bars[4];
    const int n = bar_rectangles(d, w, h, bars);
    const XRenderColor black{0, 0, 0, 0xFFFF};
    if (n != 0) XRenderFillRectangles(display_, PictOpSrc, target_, &black, bars, n);
  }

  Display* display_;
  ::Window window_;
  ConnectionWatch watch_;
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  Picture source_ = 0;
  Picture target_ = 0;
  XImage* image_ = nullptr;
  std::vector<uint32_t> pixels_;  // the client image's, k_max_w to a row
  Transform transform_;
};

}  // namespace

std::unique_ptr<XPresenter> open_server_scaler(void* display, unsigned long window,
                                               std::string& why) {
  auto scaler = std::make_unique<ServerScaler>(static_cast<Display*>(display), window);
  if (!scaler->init(why)) return nullptr;
  return scaler;
}

}  // namespace marquee::xscaler

#else

namespace marquee::xscaler {

std::unique_ptr<XPresenter> open_server_scaler(void*, unsigned long, std::string& why) {
  why = "built without the X RENDER client library";
  return nullptr;
}

}  // namespace marquee::xscaler

#endif
