// The show's window. On X with RENDER the server scales the frame (see
// server_scaler.h); elsewhere a software frame buffer that only the rows
// that changed are scaled into and sent to the display.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/xscaler/server_scaler.h"
#include "player/frame_converter.h"
#include "player/scaler.h"

namespace marquee::sdl_host {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  bool open(const std::string& title, std::string& error);
  void close();

  // The next present draws everything again (resized, uncovered).
  void invalidate() { full_redraw_ = true; }
  // Whether the display may have sent anything the event loop must see.
  bool events_waiting() { return server_ == nullptr || server_->events_waiting(); }
  void toggle_fullscreen();
  void present(const player::FrameConverter& frame);

  uint32_t id() const { return window_ ? SDL_GetWindowID(window_) : 0; }

 private:
  // Whether the frame needs drawing in a w x h window; before a full
  // redraw the scaler is set up for it.
  bool begin_frame(const player::FrameConverter& frame, int w, int h);
  void present_software(const player::FrameConverter& frame);

  SDL_Window* window_ = nullptr;
  std::unique_ptr<xscaler::ServerScaler> server_;
  SDL_Surface* staging_ = nullptr;  // when the window's pixels are not 0x00RRGGBB
  player::Scaler scaler_;
  bool full_redraw_ = true;
  bool fullscreen_ = false;
  int surface_w_ = 0;
  int surface_h_ = 0;
  std::vector<SDL_Rect> rects_;
};

}  // namespace marquee::sdl_host
