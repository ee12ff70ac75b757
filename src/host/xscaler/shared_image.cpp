// The picture scaled by the player into an image shared with the X server
// (MIT-SHM), the size of the picture in the window; the server copies only
// the rectangles that changed from it to the window. Copying is the least
// work a server without acceleration can do for a pixel, and the player
// scales only the changed runs.
//
// The image must not change under a copy the server has not done yet. The
// server does one client's requests in order, so after each frame's copies
// the player has it fill a one-pixel pixmap that lives in a second shared
// segment with the frame's serial number: once that number is there, the
// server is done with the frame. It nearly always is a frame later; where
// not, one round trip waits. Nothing comes back through the connection in
// steady play, so nothing is allocated for it either.
#include "host/xscaler/presenter.h"

#ifdef MARQUEE_HAVE_XRENDER

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

#include "host/xscaler/x_util.h"

namespace marquee::xscaler {

namespace {

// Scaled runs whose rectangles touch or overlap go to the server as one
// rectangle around them when it holds at most this many pixels that
// neither covers. Measured under Xvfb, the server's cost hardly moves
// between a request per run and one rectangle around the frame's changes
// (more requests, or more pixels copied); this lies between.
constexpr long k_request_px = 20000;

// A segment of memory shared with the server.
class Segment {
 public:
  Segment() = default;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment() { release(); }

  // Makes and attaches bytes of it; false when the server cannot attach
  // it (not on this machine) or the system refuses.
  bool make(Display* display, size_t bytes) {
    release();
    display_ = display;
    info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info_.shmid < 0) return false;
    void* at = shmat(info_.shmid, nullptr, 0);
    if (at != reinterpret_cast<void*>(-1)) {
      info_.shmaddr = static_cast<char*>(at);
      info_.readOnly = False;
      CountXErrors errors(display);
      XShmAttach(display, &info_);
      attached_ = errors.seen() == 0;
    }
    // The segment goes away with the last of the two that use it.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (!attached_) release();
    return attached_;
  }

  void release() {
    if (attached_) {
      CountXErrors quiet(display_);
      XShmDetach(display_, &info_);
    }
    attached_ = false;
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    info_ = {};
  }

  XShmSegmentInfo* info() { return &info_; }
  char* data() const { return info_.shmaddr; }

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
};

class SharedImage final : public XPresenter {
 public:
  SharedImage(Display* display, ::Window window) : display_(display), window_(window) {}

  ~SharedImage() override {
    CountXErrors quiet(display_);
    drop_image();
    if (fence_ != 0) XFreePixmap(display_, fence_);
    if (fence_gc_ != nullptr) XFreeGC(display_, fence_gc_);
    if (gc_ != nullptr) XFreeGC(display_, gc_);
  }

  bool init(std::string& why) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (XShmQueryExtension(display_) == False ||
        XShmQueryVersion(display_, &major, &minor, &pixmaps) == False || pixmaps == False ||
        XShmPixmapFormat(display_) != ZPixmap) {
      why = "the X server shares no memory with shared pixmaps";
      return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
      why = "the window's attributes cannot be read";
      return false;
    }
    const Visual* v = attributes.visual;
    if (v == nullptr || v->red_mask != 0xFF0000 || v->green_mask != 0x00FF00 ||
        v->blue_mask != 0x0000FF || attributes.depth != 24) {
      why = "the window's pixels are not 24-bit RGB";
      return false;
    }
    visual_ = attributes.visual;
    if (!fence_segment_.make(display_, 64)) {
      why = "the X server cannot attach memory shared with it";
      return false;
    }
    fence_word_ = reinterpret_cast<uint32_t*>(fence_segment_.data());
    CountXErrors errors(display_);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetGraphicsExposures(display_, gc_, False);
    XSetForeground(display_, gc_, 0);  // black
    fence_ =
        XShmCreatePixmap(display_, window_, fence_segment_.data(), fence_segment_.info(), 1, 1, 24);
    fence_gc_ = XCreateGC(display_, fence_, 0, nullptr);
    XSetGraphicsExposures(display_, fence_gc_, False);
    if (errors.seen() != 0) {
      why = "the X server refused a shared pixmap";
      return false;
    }
    rects_.reserve(256);
    return true;
  }

  void present(const player::FrameConverter& frame, const player::Scaler& scaler, bool full,
               int window_w, int window_h) override {
    const player::Rect& d = scaler.dest();
    if (frame.width() == 0 || d.w <= 0 || d.h <= 0) return;
    if (!full && frame.runs().empty()) return;
    wait_for_image();
    const player::Rect image_rect{0, 0, d.w, d.h};
    if (full) {
      if (!make_image(d.w, d.h)) return;
      if (local_.source_w() != frame.width() || local_.source_h() != frame.height() ||
          !(local_.dest() == image_rect))
        local_.configure(frame.width(), frame.height(), image_rect);
      local_.scale_all(frame, pixels(), pitch_px());
      XRectangle bars[4];
      const int n = bar_rectangles(d, window_w, window_h, bars);
      if (n != 0) XFillRectangles(display_, window_, gc_, bars, n);
      put({0, 0, d.w, d.h}, d);
    } else {
      if (image_ == nullptr || !(local_.dest() == image_rect) ||
          local_.source_w() != frame.width() || local_.source_h() != frame.height())
        return;
      rects_.clear();
      for (const player::PixelRun& run : frame.runs()) {
        const player::Rect r = local_.scale_run(frame, pixels(), pitch_px(), run);
        if (r.w > 0 && r.h > 0) add(r);
      }
      for (const player::Rect& r : rects_) put(r, d);
    }
    // The fence: the serial number into the shared pixel once the copies
    // before it are done.
    ++serial_;
    XSetForeground(display_, fence_gc_, serial_ & 0xFFFFFF);
    XFillRectangle(display_, fence_, fence_gc_, 0, 0, 1, 1);
    fence_pending_ = true;
    // Sent now, so that the window shows this frame before the next one is
    // paced.
    XFlush(display_);
  }

  bool shares_memory() const override { return true; }
  bool events_waiting() override { return XEventsQueued(display_, QueuedAfterReading) != 0; }

 private:
  uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(image_->data); }
  size_t pitch_px() const { return static_cast<size_t>(image_->bytes_per_line) / 4; }

  // A shared image of w x h, made again when the size changes.
  bool make_image(int w, int h) {
    if (image_ != nullptr && image_->width == w && image_->height == h) return true;
    drop_image();
    image_ = XShmCreateImage(display_, visual_, 24, ZPixmap, nullptr, image_segment_.info(),
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (image_ == nullptr) return false;
    const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * image_->height;
    if (image_->bits_per_pixel != 32 || image_->bytes_per_line % 4 != 0 ||
        !image_segment_.make(display_, bytes)) {
      drop_image();
      return false;
    }
    image_->data = image_segment_.data();
    // The pixels are 0x00RRGGBB words in the host's byte order, which is
    // the server's on the same machine.
    image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return true;
  }

  void drop_image() {
    if (image_ == nullptr) return;
    image_segment_.release();
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }

  // Takes in one scaled run's rectangle: into the latest rectangle when
  // they touch and the one around both wastes little, else a new one.
  void add(const player::Rect& r) {
    if (!rects_.empty()) {
      player::Rect& b = rects_.back();
      if (r.y <= b.y + b.h && r.x <= b.x + b.w && b.x <= r.x + r.w) {
        const int x0 = std::min(b.x, r.x), x1 = std::max(b.x + b.w, r.x + r.w);
        const int y0 = std::min(b.y, r.y), y1 = std::max(b.y + b.h, r.y + r.h);
        const long both = long(x1 - x0) * (y1 - y0);
        if (both - long(b.w) * b.h - long(r.w) * r.h <= k_request_px) {
          b = {x0, y0, x1 - x0, y1 - y0};
          return;
        }
      }
    }
    rects_.push_back(r);
  }

  void put(const player::Rect& r, const player::Rect& d) {
    XShmPutImage(display_, window_, gc_, image_, r.x, r.y, d.x + r.x, d.y + r.y,
                 static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), False);
  }

  void wait_for_image() {
    if (!fence_pending_) return;
    const uint32_t seen = std::atomic_ref<uint32_t>(*fence_word_).load(std::memory_order_acquire);
    if ((seen & 0xFFFFFF) != (serial_ & 0xFFFFFF)) XSync(display_, False);
    fence_pending_ = false;
  }

  Display* display_;
  ::Window window_;
  Visual* visual_ = nullptr;
  GC gc_ = nullptr;
  Segment image_segment_;
  XImage* image_ = nullptr;
  Segment fence_segment_;
  Pixmap fence_ = 0;
  GC fence_gc_ = nullptr;
  uint32_t* fence_word_ = nullptr;
  uint32_t serial_ = 0;
  bool fence_pending_ = false;
  player::Scaler local_;  // the picture's scaling with its corner at the image's
  std::vector<player::Rect> rects_;
};

}  // namespace

std::unique_ptr<XPresenter> open_shared_image(void* display, unsigned long window,
                                              std::string& why) {
  auto shared = std::make_unique<SharedImage>(static_cast<Display*>(display), window);
  if (!shared->init(why)) return nullptr;
  return shared;
}

}  // namespace marquee::xscaler

#else

namespace marquee::xscaler {

std::unique_ptr<XPresenter> open_shared_image(void*, unsigned long, std::string& why) {
  why = "built without the X client libraries";
  return nullptr;
}

}  // namespace marquee::xscaler

#endif
