// The show's window. On X the changed pixels go to the server the cheapest
// way it allows (see host/xscaler/presenter.h); elsewhere a software frame
// buffer that only the rows that changed are scaled into and sent to the
// display.
//
// The picture is fitted to the window as it exists on the display, not to
// the size SDL asked for: on X without a window manager nobody honours a
// request for full screen, yet SDL takes the screen's size as the window's.
// On X the size comes from the server, after each toggle, on each window
// event and from each ConfigureNotify of the window.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/xscaler/presenter.h"
#include "player/frame_converter.h"
#include "player/scaler.h"

namespace marquee::sdl_host {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // What is done when the connection to the display is lost: called once,
  // with the display's name, from inside the window system's library, and
  // it must not return.
  using DisplayLost = void (*)(const char* display);

  bool open(const std::string& title, DisplayLost on_lost, std::string& error);
  void close();

  // Sleeps until steady_clock reads due_ns; on X it watches the display
  // meanwhile, for events_waiting.
  void sleep_until(int64_t due_ns);
  // Whether the display may have sent anything the event loop must see.
  bool events_waiting() { return x_ == nullptr || x_->events_waiting(); }
  void toggle_fullscreen();
  // Every window event, and every raw event of the window system: the
  // size is read again and everything drawn again.
  void on_window_event(const SDL_WindowEvent& event);
  void on_system_event(const SDL_SysWMmsg& message);
  void present(const player::FrameConverter& frame);

  // The window's size on the display, as the picture is fitted to it.
  player::Rect drawable_size() const;

  uint32_t id() const { return window_ ? SDL_GetWindowID(window_) : 0; }

 private:
  // Whether the frame needs drawing in a w x h window; before a full
  // redraw the scaler is set up for it.
  bool begin_frame(const player::FrameConverter& frame, int w, int h);
  void present_software(const player::FrameConverter& frame);
  // Reads the window's size from the X server (on X; elsewhere SDL's
  // size is the window's).
  void read_size();

  SDL_Window* window_ = nullptr;
  std::unique_ptr<xscaler::XPresenter> x_;
  SDL_Surface* staging_ = nullptr;  // when the window's pixels are not 0x00RRGGBB
  player::Scaler scaler_;
  bool full_redraw_ = true;
  bool fullscreen_ = false;
  int surface_w_ = 0;
  int surface_h_ = 0;
  std::vector<SDL_Rect> rects_;
  void* x_display_ = nullptr;   // the X Display* SDL draws through, on X
  unsigned long x_window_ = 0;  // the window's X id, on X
  int x_w_ = 0;                 // its size as the X server last gave it
  int x_h_ = 0;
};

}  // namespace marquee::sdl_host
