// The picture scaled by the player into an image shared with the X server
// (MIT-SHM), the size of the picture in the window; the server copies only
// the pixels that changed from it to the window. Copying is the least work
// a server without acceleration can do for a pixel, and the player scales
// only the changed runs.
//
// The image is a shared pixmap, and a frame's changes go to the server as
// the clip list of one copy from it: the scaled runs exactly, in two
// requests. A request costs the server about as much as copying several
// hundred pixels (looking up its drawables and GC, its checks, its
// dispatch), so a request per run spends more on requests than on pixels,
// and rectangles merged around runs copy several times the pixels that
// changed; a clip list costs it only a box in a region per run.
//
// The image must not change under a copy the server has not done yet. The
// server does one client's requests in order, so after each frame's copy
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

// The most rectangles one clip list holds: a frame with more goes out as
// several copies, each request well under the core protocol's 256 KB.
constexpr size_t k_clip_rects = 8192;

// Rectangles in bands (each band a row of them with the same y and
// height, left to right, the bands from the top) with each band that
// repeats the one right above it, rectangle for rectangle, joined to it:
// a still area whose colours cycle changes the same columns on every row.
// What they cover stays the same and they stay in bands; fewer boxes cost
// the server less. Returns the new count.
size_t join_repeated_bands(XRectangle* rects, size_t n) {
  size_t out = 0;         // rectangles kept
  size_t last_band = 0;   // where the latest kept band starts
  size_t last_count = 0;  // and how many it holds
  for (size_t at = 0; at < n;) {
    size_t end = at + 1;
    while (end < n && rects[end].y == rects[at].y) ++end;
    const size_t count = end - at;
    bool joins = count == last_count && out != 0 &&
                 rects[last_band].y + rects[last_band].height == rects[at].y;
    for (size_t i = 0; joins && i < count; ++i)
      joins = rects[last_band + i].x == rects[at + i].x &&
              rects[last_band + i].width == rects[at + i].width;
    if (joins) {
      for (size_t i = 0; i < count; ++i)
        rects[last_band + i].height =
            static_cast<unsigned short>(rects[last_band + i].height + rects[at + i].height);
    } else {
      last_band = out;
      last_count = count;
      for (size_t i = 0; i < count; ++i) rects[out++] = rects[at + i];
    }
    at = end;
  }
  return out;
}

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
  SharedImage(Display* display, ::Window window)
      : display_(display), window_(window), watch_(display) {}

  ~SharedImage() override {
    CountXErrors quiet(display_);
    drop_image();
    if (fence_ != 0) XFreePixmap(display_, fence_);
    if (fence_gc_ != nullptr) XFreeGC(display_, fence_gc_);
    if (clip_gc_ != nullptr) XFreeGC(display_, clip_gc_);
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
    // The pixmap's pixels are written as 0x00RRGGBB words in the host's
    // byte order: the server must keep depth 24 in 32-bit words of that
    // order, rows padded to whole words.
    const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (!words_of_24_bits(display_) || ImageByteOrder(display_) != native) {
      why = "the X server keeps 24-bit pixels other than as native 32-bit words";
      return false;
    }
    if (!fence_segment_.make(display_, 64)) {
      why = "the X server cannot attach memory shared with it";
      return false;
    }
    fence_word_ = reinterpret_cast<uint32_t*>(fence_segment_.data());
    CountXErrors errors(display_);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetGraphicsExposures(display_, gc_, False);
    XSetForeground(display_, gc_, 0);  // black
    clip_gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetGraphicsExposures(display_, clip_gc_, False);
    fence_ =
        XShmCreatePixmap(display_, window_, fence_segment_.data(), fence_segment_.info(), 1, 1, 24);
    fence_gc_ = XCreateGC(display_, fence_, 0, nullptr);
    XSetGraphicsExposures(display_, fence_gc_, False);
    if (errors.seen() != 0) {
      why = "the X server refused a shared pixmap";
      return false;
    }
    rects_.reserve(1024);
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
      local_.scale_all(frame, pixels_, pitch_px_);
      XRectangle bars[4];
      const int n = bar_rectangles(d, window_w, window_h, bars);
      if (n != 0) XFillRectangles(display_, window_, gc_, bars, n);
      XCopyArea(display_, image_, window_, gc_, 0, 0, static_cast<unsigned>(d.w),
                static_cast<unsigned>(d.h), d.x, d.y);
    } else {
      if (image_ == 0 || !(local_.dest() == image_rect) || local_.source_w() != frame.width() ||
          local_.source_h() != frame.height())
        return;
      rects_.clear();
      for (const player::PixelRun& run : frame.runs()) {
        const player::Rect r = local_.scale_run(frame, pixels_, pitch_px_, run);
        if (r.w > 0 && r.h > 0)
          rects_.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                            static_cast<unsigned short>(r.w), static_cast<unsigned short>(r.h)});
      }
      rects_.resize(join_repeated_bands(rects_.data(), rects_.size()));
      for (size_t at = 0; at < rects_.size(); at += k_clip_rects)
        copy_clipped(rects_.data() + at, std::min(k_clip_rects, rects_.size() - at), d);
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
  bool events_waiting() override { return watch_.events_waiting(); }
  void sleep_until(int64_t due_ns) override { watch_.sleep_until(due_ns); }

 private:
  // Whether the server keeps depth 24 as 32-bit pixels in rows of whole
  // words.
  static bool words_of_24_bits(Display* display) {
    int n = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &n);
    bool ok = false;
    for (int i = 0; i < n; ++i)
      if (formats[i].depth == 24)
        ok = formats[i].bits_per_pixel == 32 && formats[i].scanline_pad == 32;
    if (formats != nullptr) XFree(formats);
    return ok;
  }

  // A shared pixmap of w x h, made again when the size changes.
  bool make_image(int w, int h) {
    if (image_ != 0 && image_w_ == w && image_h_ == h) return true;
    drop_image();
    const size_t bytes = size_t{4} * static_cast<size_t>(w) * static_cast<size_t>(h);
    if (!image_segment_.make(display_, bytes)) return false;
    CountXErrors errors(display_);
    image_ = XShmCreatePixmap(display_, window_, image_segment_.data(), image_segment_.info(),
                              static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
    if (errors.seen() != 0) {
      image_ = 0;
      image_segment_.release();
      return false;
    }
    image_w_ = w;
    image_h_ = h;
    pixels_ = reinterpret_cast<uint32_t*>(image_segment_.data());
    pitch_px_ = static_cast<size_t>(w);
    return true;
  }

  void drop_image() {
    if (image_ == 0) return;
    XFreePixmap(display_, image_);
    image_segment_.release();
    image_ = 0;
    image_w_ = image_h_ = 0;
    pixels_ = nullptr;
  }

  // One copy of the image to the window at d, clipped to rects (in the
  // image's coordinates, each in the image).
  void copy_clipped(XRectangle* rects, size_t n, const player::Rect& d) {
    // The runs come row by row from the top and left to right in a row,
    // and the runs of one source row cover the same window rows: bands,
    // which the server takes without sorting them. Checked all the same,
    // since a wrong claim would be refused.
    int ordering = YXBanded;
    int x0 = rects[0].x, y0 = rects[0].y, x1 = x0, y1 = y0;
    for (size_t i = 0; i < n; ++i) {
      const XRectangle& r = rects[i];
      if (i != 0) {
        const XRectangle& p = rects[i - 1];
        const bool same_band = r.y == p.y && r.height == p.height && r.x >= p.x + p.width;
        if (!same_band && r.y < p.y + p.height) ordering = Unsorted;
      }
      x0 = std::min<int>(x0, r.x);
      y0 = std::min<int>(y0, r.y);
      x1 = std::max(x1, r.x + r.width);
      y1 = std::max(y1, r.y + r.height);
    }
    XSetClipRectangles(display_, clip_gc_, d.x, d.y, rects, static_cast<int>(n), ordering);
    XCopyArea(display_, image_, window_, clip_gc_, x0, y0, static_cast<unsigned>(x1 - x0),
              static_cast<unsigned>(y1 - y0), d.x + x0, d.y + y0);
  }

  void wait_for_image() {
    if (!fence_pending_) return;
    const uint32_t seen = std::atomic_ref<uint32_t>(*fence_word_).load(std::memory_order_acquire);
    if ((seen & 0xFFFFFF) != (serial_ & 0xFFFFFF)) XSync(display_, False);
    fence_pending_ = false;
  }

  Display* display_;
  ::Window window_;
  ConnectionWatch watch_;
  GC gc_ = nullptr;       // bars and whole frames
  GC clip_gc_ = nullptr;  // the copies clipped to a frame's changes
  Segment image_segment_;
  Pixmap image_ = 0;
  int image_w_ = 0;
  int image_h_ = 0;
  uint32_t* pixels_ = nullptr;
  size_t pitch_px_ = 0;
  Segment fence_segment_;
  Pixmap fence_ = 0;
  GC fence_gc_ = nullptr;
  uint32_t* fence_word_ = nullptr;
  uint32_t serial_ = 0;
  bool fence_pending_ = false;
  player::Scaler local_;  // the picture's scaling with its corner at the image's
  std::vector<XRectangle> rects_;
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
