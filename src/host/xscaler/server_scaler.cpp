#include "host/xscaler/server_scaler.h"

#ifdef MARQUEE_HAVE_XRENDER

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace marquee::xscaler {

namespace {

// The largest frame: the 720x400 text screen. The 320x200 picture uses
// its top-left corner.
constexpr int k_max_w = 720;
constexpr int k_max_h = 400;

// Two changed runs closer than this many source rows go out as one
// rectangle: a few unchanged rows cost less than another request.
constexpr uint32_t k_merge_gap_rows = 2;

int g_x_errors = 0;
int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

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

class XRenderScaler final : public ServerScaler {
 public:
  XRenderScaler(Display* display, ::Window window) : display_(display), window_(window) {}

  ~XRenderScaler() override {
    // What init could not make has no id to free, and a refusal here ends
    // nothing.
    const XErrorHandler previous = XSetErrorHandler(count_x_error);
    if (shared_) XShmDetach(display_, &shm_);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the pixels belong to pixels_ or to the shared segment
      XDestroyImage(image_);
    }
    if (source_ != 0) XRenderFreePicture(display_, source_);
    if (target_ != 0) XRenderFreePicture(display_, target_);
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    if (pixmap_ != 0) XFreePixmap(display_, pixmap_);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (shm_.shmaddr != nullptr) shmdt(shm_.shmaddr);
  }

  bool init(std::string& why, bool share_memory) {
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
    const XErrorHandler previous = XSetErrorHandler(count_x_error);
    g_x_errors = 0;
    pixmap_ = XCreatePixmap(display_, window_, k_max_w, k_max_h, 24);
    gc_ = XCreateGC(display_, pixmap_, 0, nullptr);
    XRenderPictureAttributes none{};
    source_ = XRenderCreatePicture(display_, pixmap_, frame_format, 0, &none);
    target_ = XRenderCreatePicture(display_, window_, window_format, 0, &none);
    XRenderSetPictureFilter(display_, source_, const_cast<char*>(FilterNearest), nullptr, 0);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (g_x_errors != 0) {
      why = "the X server refused the frame's pixmap or pictures";
      return false;
    }
    if (!share_memory || !share_image(attributes.visual)) {
      pixels_.assign(static_cast<size_t>(k_max_w) * k_max_h, 0);
      frame_ = pixels_.data();
      image_ = XCreateImage(display_, attributes.visual, 24, ZPixmap, 0,
                            reinterpret_cast<char*>(frame_), k_max_w, k_max_h, 32, k_max_w * 4);
    }
    if (image_ == nullptr || image_->bits_per_pixel != 32 ||
        image_->bytes_per_line != k_max_w * 4) {
      why = "no 32-bit client image for the frame";
      return false;
    }
    // The pixels are 0x00RRGGBB words in the host's byte order.
    image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image_->red_mask = 0xFF0000;
    image_->green_mask = 0x00FF00;
    image_->blue_mask = 0x0000FF;
    rects_.reserve(32);
    return true;
  }

  void present(const player::FrameConverter& frame, const player::Scaler& scaler, bool full,
               int window_w, int window_h) override {
    const auto sw = frame.width(), sh = frame.height();
    const player::Rect& d = scaler.dest();
    if (sw == 0 || sw > uint32_t{k_max_w} || sh > uint32_t{k_max_h} || d.w <= 0 || d.h <= 0) return;
    if (!full && frame.runs().empty()) return;
    wait_for_shared_image();
    if (full) {
      const Transform t{static_cast<int>(sw), static_cast<int>(sh), d.w, d.h};
      if (!(t == transform_)) {
        XTransform x = frame_transform(t.source_w, t.source_h, t.dest_w, t.dest_h);
        XRenderSetPictureTransform(display_, source_, &x);
        transform_ = t;
      }
      for (uint32_t y = 0; y < sh; ++y) copy(frame, {y, 0, sw});
      put(0, 0, sw, sh, true);
      fill_bars(d, window_w, window_h);
      composite(scaler.cover(0, sw, 0, sh), d);
    } else {
      // Runs come row by row: one rectangle spans each group of nearby rows.
      rects_.clear();
      for (const player::PixelRun& run : frame.runs()) {
        const uint32_t x1 = std::min(run.x1, sw);
        if (run.y >= sh || run.x0 >= x1) continue;
        copy(frame, run);
        // Unshared, each run goes to the server by itself: the rectangles
        // around them hold several times their pixels.
        if (!shared_) put(run.x0, run.y, x1 - run.x0, 1, false);
        if (!rects_.empty() && run.y <= rects_.back().y1 + k_merge_gap_rows) {
          SourceRect& b = rects_.back();
          b.x0 = std::min(b.x0, run.x0);
          b.x1 = std::max(b.x1, x1);
          b.y1 = run.y + 1;
        } else {
          rects_.push_back({run.x0, x1, run.y, run.y + 1});
        }
      }
      if (shared_)
        for (const SourceRect& r : rects_)
          put(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, &r == &rects_.back());
      for (const SourceRect& r : rects_) composite(scaler.cover(r.x0, r.x1, r.y0, r.y1), d);
    }
    // Sent now, so that the window shows this frame before the next one is
    // paced; no round trip waits for it.
    XFlush(display_);
  }

  bool events_waiting() override {
    // One read of the connection, then only the queue: the completions at
    // its head are dropped, anything else is for the event loop.
    if (XEventsQueued(display_, QueuedAfterReading) == 0) return false;
    XEvent e;
    while (XEventsQueued(display_, QueuedAlready) != 0) {
      XPeekEvent(display_, &e);
      if (!shared_ || e.type != completion_type_) return true;
      XNextEvent(display_, &e);
    }
    return false;
  }

 private:
  struct Transform {
    int source_w = 0, source_h = 0, dest_w = 0, dest_h = 0;
    bool operator==(const Transform&) const = default;
  };
  struct SourceRect {
    uint32_t x0, x1, y0, y1;
  };

  // A client image in memory shared with the server (MIT-SHM), when the
  // server is on this machine and offers it.
  bool share_image(Visual* visual) {
    if (XShmQueryExtension(display_) == False) return false;
    image_ = XShmCreateImage(display_, visual, 24, ZPixmap, nullptr, &shm_, k_max_w, k_max_h);
    if (image_ == nullptr) return false;
    const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * image_->height;
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid >= 0) {
      void* at = shmat(shm_.shmid, nullptr, 0);
      if (at != reinterpret_cast<void*>(-1)) {
        shm_.shmaddr = static_cast<char*>(at);
        shm_.readOnly = True;
        const XErrorHandler previous = XSetErrorHandler(count_x_error);
        g_x_errors = 0;
        XShmAttach(display_, &shm_);
        XSync(display_, False);
        XSetErrorHandler(previous);
        shared_ = g_x_errors == 0;
      }
      // The segment goes away with the last of the two that use it.
      shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    if (!shared_) {
      if (shm_.shmaddr != nullptr) shmdt(shm_.shmaddr);
      shm_.shmaddr = nullptr;
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
      return false;
    }
    completion_type_ = XShmGetEventBase(display_) + ShmCompletion;
    image_->data = shm_.shmaddr;
    frame_ = reinterpret_cast<uint32_t*>(shm_.shmaddr);
    return true;
  }

  // last: the frame's last put, the one whose completion is asked for.
  void put(uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool last) {
    const auto sx = static_cast<int>(x), sy = static_cast<int>(y);
    if (shared_) {
      // The server reads the shared image when it gets to this request and
      // then, asked to, sends a completion event; the event's sequence
      // number tells Xlib that this request and all before it are done
      // once the connection has been read.
      last_put_ = NextRequest(display_);
      XShmPutImage(display_, pixmap_, gc_, image_, sx, sy, sx, sy, w, h, last);
    } else {
      XPutImage(display_, pixmap_, gc_, image_, sx, sy, sx, sy, w, h);
    }
  }

  // The shared image must not change under a put the server has not done
  // yet. A frame later it nearly always has, and its completion has been
  // read from the connection in between. Otherwise one round trip waits.
  void wait_for_shared_image() {
    if (!shared_ || last_put_ == 0) return;
    if (LastKnownRequestProcessed(display_) < last_put_) XSync(display_, False);
    last_put_ = 0;
  }

  void copy(const player::FrameConverter& frame, player::PixelRun run) {
    const uint32_t x1 = std::min(run.x1, frame.width());
    if (run.x0 >= x1) return;
    uint32_t* out = frame_ + static_cast<size_t>(run.y) * k_max_w;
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
    const XRectangle all[] = {
        {0, 0, static_cast<unsigned short>(w), static_cast<unsigned short>(std::max(0, d.y))},
        {0, static_cast<short>(d.y + d.h), static_cast<unsigned short>(w),
         static_cast<unsigned short>(std::max(0, h - d.y - d.h))},
        {0, static_cast<short>(d.y), static_cast<unsigned short>(std::max(0, d.x)),
         static_cast<unsigned short>(d.h)},
        {static_cast<short>(d.x + d.w), static_cast<short>(d.y),
         static_cast<unsigned short>(std::max(0, w - d.x - d.w)),
         static_cast<unsigned short>(d.h)}};
    XRectangle bars[4];
    int n = 0;
    for (const XRectangle& r : all)
      if (r.width != 0 && r.height != 0) bars[n++] = r;
    const XRenderColor black{0, 0, 0, 0xFFFF};
    if (n != 0) XRenderFillRectangles(display_, PictOpSrc, target_, &black, bars, n);
  }

  Display* display_;
  ::Window window_;
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  Picture source_ = 0;
  Picture target_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
  int completion_type_ = 0;
  unsigned long last_put_ = 0;    // the request number of the latest shared put, 0 when done
  uint32_t* frame_ = nullptr;     // the client image's pixels, k_max_w to a row
  std::vector<uint32_t> pixels_;  // they are here when not shared
  std::vector<SourceRect> rects_;
  Transform transform_;
};

}  // namespace

std::unique_ptr<ServerScaler> ServerScaler::open(void* display, unsigned long window,
                                                 std::string& why, bool share_memory) {
  if (display == nullptr || window == 0) {
    why = "no X display";
    return nullptr;
  }
  auto scaler = std::make_unique<XRenderScaler>(static_cast<Display*>(display), window);
  if (!scaler->init(why, share_memory)) return nullptr;
  return scaler;
}

}  // namespace marquee::xscaler

#else

namespace marquee::xscaler {

std::unique_ptr<ServerScaler> ServerScaler::open(void*, unsigned long, std::string& why, bool) {
  why = "built without the X RENDER client library";
  return nullptr;
}

}  // namespace marquee::xscaler

#endif
