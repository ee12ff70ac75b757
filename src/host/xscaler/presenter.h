// Drawing the show in an X window, the cheapest way the server allows.
//
// Where the server shares memory with the player (MIT-SHM: the same
// machine), the player scales the changed pixels into a shared image of the
// picture's size and the server only copies those rectangles of it to the
// window (shared_image.cpp): no scaling on the server, no pixels through
// the connection. Elsewhere (a display across the network) the frame lives
// at its own size in a pixmap on the server, only the changed pixels cross
// the connection and RENDER spreads each run over the window
// (server_scaler.cpp): about a tenth of the bytes a scaled picture needs.
// Both give each window pixel the frame pixel the Scaler gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "player/frame_converter.h"
#include "player/scaler.h"

namespace marquee::xscaler {

class XPresenter {
 public:
  // display is an X Display*, window an X Window drawn on through it. Null,
  // with why set, when the server offers neither way. share_memory false
  // keeps to the connection (the server-scaled way).
  static std::unique_ptr<XPresenter> open(void* display, unsigned long window, std::string& why,
                                          bool share_memory = true);
  virtual ~XPresenter() = default;

  // Shows the frame, scaled as scaler says, in a window of window_w x
  // window_h: all of it and black bars around it when full, else only the
  // frame's runs. Returns once the requests are sent; the next call
  // waits, where it must, until the server has read the pixels of this one.
  virtual void present(const player::FrameConverter& frame, const player::Scaler& scaler, bool full,
                       int window_w, int window_h) = 0;

  // Whether the picture goes through memory shared with the server.
  virtual bool shares_memory() const = 0;

  // Sleeps until the monotonic clock (steady_clock's) reads due_ns.
  virtual void sleep_until(int64_t due_ns) = 0;

  // True when events wait for the window's event loop: from what the
  // sleep before saw come in, or else read from the connection now.
  virtual bool events_waiting() = 0;
};

// The two ways; null with why set where the server lacks what one needs.
std::unique_ptr<XPresenter> open_shared_image(void* display, unsigned long window,
                                              std::string& why);
std::unique_ptr<XPresenter> open_server_scaler(void* display, unsigned long window,
                                               std::string& why);

}  // namespace marquee::xscaler
