#include "host/sdl/window.h"

// With SDL built for X11 this brings in Xlib.
#include <SDL_syswm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace marquee::sdl_host {

namespace {

// The scaler writes whole uint32_t pixels, so the masks alone are not enough: a 24-bit surface can
// have the same ones.
bool is_xrgb8888(const SDL_Surface* s) {
  return s->format->BytesPerPixel == 4 && s->format->Rmask == 0x00FF0000 &&
         s->format->Gmask == 0x0000FF00 && s->format->Bmask == 0x000000FF;
}

// Two changed runs of rows closer than this go out as one rectangle.
constexpr int k_merge_gap_rows = 8;

#if defined(SDL_VIDEO_DRIVER_X11) && defined(MARQUEE_HAVE_X11)
Window::DisplayLost g_on_display_lost = nullptr;

// Xlib's own handler prints its words and exits; this one says it in the
// program's and lets it write what it must first.
int on_x_connection_lost(Display* display) {
  if (g_on_display_lost != nullptr) g_on_display_lost(DisplayString(display));
  _exit(1);
}
#endif

}  // namespace

Window::~Window() { close(); }

bool Window::open(const std::string& title, [[maybe_unused]] DisplayLost on_lost,
                  std::string& error) {
  SDL_Rect desktop{0, 0, 1280, 1024};
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) SDL_GetDisplayBounds(0, &desktop);
  const player::Rect size = player::default_window_size(desktop.w, desktop.h);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                             size.h, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  rects_.reserve(32);
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    x_display_ = info.info.x11.display;
    x_window_ = info.info.x11.window;
#if defined(MARQUEE_HAVE_X11)
    g_on_display_lost = on_lost;
    XSetIOErrorHandler(on_x_connection_lost);
#endif
    std::string why;
    x_ = xscaler::XPresenter::open(x_display_, x_window_, why);
    // The window's ConfigureNotify events say each size it is given.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
#endif
  read_size();
  return true;
}

void Window::close() {
  x_.reset();
  if (staging_ != nullptr) SDL_FreeSurface(staging_);
  staging_ = nullptr;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  x_display_ = nullptr;
  x_window_ = 0;
  x_w_ = x_h_ = 0;
}

void Window::sleep_until(int64_t due_ns) {
  if (x_ != nullptr) {
    x_->sleep_until(due_ns);
    return;
  }
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due_ns)));
}

void Window::toggle_fullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  // Without a window manager the window keeps its size, and SDL says it
  // has the screen's; a window manager resizes it later, which its
  // ConfigureNotify reports.
  read_size();
  full_redraw_ = true;
}

void Window::on_window_event(const SDL_WindowEvent& event) {
  const int w = x_w_, h = x_h_;
  read_size();
  // Where no X size is read, both sizes stay 0 and the event's type alone decides.
  if (w != x_w_ || h != x_h_ || event.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
      event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_RESTORED)
    full_redraw_ = true;
}

void Window::on_system_event([[maybe_unused]] const SDL_SysWMmsg& message) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(MARQUEE_HAVE_X11)
  if (message.subsystem != SDL_SYSWM_X11) return;
  const XEvent& e = message.msg.x11.event;
  if (e.type != ConfigureNotify || e.xconfigure.window != x_window_) return;
  // A window that only moved also sends ConfigureNotify; its picture is still good.
  if (e.xconfigure.width == x_w_ && e.xconfigure.height == x_h_) return;
  x_w_ = e.xconfigure.width;
  x_h_ = e.xconfigure.height;
  full_redraw_ = true;
#endif
}

// If the server gives no answer the last known size stays. Elsewhere the size stays 0, which makes
// drawable_size ask SDL.
void Window::read_size() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(MARQUEE_HAVE_X11)
  if (x_display_ == nullptr) return;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(static_cast<Display*>(x_display_), x_window_, &attributes) != 0) {
    x_w_ = attributes.width;
    x_h_ = attributes.height;
  }
#endif
}

player::Rect Window::drawable_size() const {
  if (x_w_ > 0 && x_h_ > 0) return {0, 0, x_w_, x_h_};
  int w = 0, h = 0;
  if (window_ != nullptr) SDL_GetWindowSize(window_, &w, &h);
  return {0, 0, w, h};
}

// A full redraw is needed when the window's or the frame's size changed, as the scaler's tables no
// longer fit. The result is false only when no full redraw is due and no pixels changed.
bool Window::begin_frame(const player::FrameConverter& frame, int w, int h) {
  if (w != surface_w_ || h != surface_h_ || frame.redraw_all() ||
      scaler_.source_w() != frame.width() || scaler_.source_h() != frame.height())
    full_redraw_ = true;
  if (!full_redraw_ && frame.runs().empty()) return false;
  if (full_redraw_) {
    surface_w_ = w;
    surface_h_ = h;
    scaler_.configure(
        frame.width(), frame.height(),
        player::fit_image(w, h, static_cast<int>(frame.width()), static_cast<int>(frame.height())));
  }
  return true;
}

void Window::present(const player::FrameConverter& frame) {
  if (x_ == nullptr) {
    present_software(frame);
    return;
  }
  if (frame.width() == 0) return;
  const player::Rect size = drawable_size();
  if (size.w <= 0 || size.h <= 0 || !begin_frame(frame, size.w, size.h)) return;
  x_->present(frame, scaler_, full_redraw_, size.w, size.h);
  full_redraw_ = false;
}

void Window::present_software(const player::FrameConverter& frame) {
  // A resize makes SDL's old surface invalid, so it is fetched for each frame and not kept.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || frame.width() == 0) return;
  // SDL sizes the surface as it believes the window to be; where the
  // window is smaller, only the part of the surface it shows is used.
  const player::Rect size = drawable_size();
  const int w = std::min(surface->w, size.w), h = std::min(surface->h, size.h);
  if (w <= 0 || h <= 0 || !begin_frame(frame, w, h)) return;

  SDL_Surface* target = surface;
  if (!is_xrgb8888(surface)) {
    // The staging surface lives on between frames, because a partial redraw writes only the
    // changed runs into it.
    if (staging_ == nullptr || staging_->w != surface->w || staging_->h != surface->h) {
      if (staging_ != nullptr) SDL_FreeSurface(staging_);
      staging_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      if (staging_ == nullptr) return;
    }
    target = staging_;
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  auto* pixels = static_cast<uint32_t*>(target->pixels);
  const size_t pitch_px = static_cast<size_t>(target->pitch) / 4;
  rects_.clear();
  if (full_redraw_) {
    // The whole target is blacked out first, so no old picture remains in the bars around the new
    // one.
    for (int y = 0; y < target->h; ++y) std::fill_n(pixels + y * pitch_px, target->w, 0u);
    scaler_.scale_all(frame, pixels, pitch_px);
    rects_.push_back({0, 0, w, h});
  } else {
    for (const player::PixelRun& run : frame.runs()) {
      const player::Rect r = scaler_.scale_run(frame, pixels, pitch_px, run);
      if (r.w <= 0 || r.h <= 0) continue;
      // Runs come row by row: one rectangle spans each group of nearby rows.
      if (!rects_.empty() && r.y <= rects_.back().y + rects_.back().h + k_merge_gap_rows) {
        SDL_Rect& b = rects_.back();
        const int x0 = std::min(b.x, r.x), x1 = std::max(b.x + b.w, r.x + r.w);
        const int y1 = std::max(b.y + b.h, r.y + r.h);
        b = {x0, b.y, x1 - x0, y1 - b.y};
      } else {
        rects_.push_back({r.x, r.y, r.w, r.h});
      }
    }
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (rects_.empty()) return;
  // The blit converts to the window's pixel format and needs both surfaces unlocked, so it comes
  // after the unlock.
  if (target != surface)
    for (SDL_Rect& r : rects_) SDL_BlitSurface(staging_, &r, surface, &r);
  SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  full_redraw_ = false;
}

}  // namespace marquee::sdl_host
