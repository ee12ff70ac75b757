// Drawing the show through an X server that scales it: the frame lives at
// its own size (320x200 or 720x400) in a pixmap on the server, only the
// changed pixels go there, and the RENDER extension spreads them over the
// window, nearest-neighbour, onto exactly the window pixels the Scaler
// gives them. The client then writes about a tenth of the bytes that a
// picture scaled on its side would need.
#pragma once

#include <memory>
#include <string>

#include "player/frame_converter.h"
#include "player/scaler.h"

namespace marquee::xscaler {

class ServerScaler {
 public:
  // display is an X Display*, window an X Window drawn on through it. Null,
  // with why set, when the server lacks RENDER 0.6 (transforms and filters)
  // or refuses the pixmap or the pictures. The frame goes to the server
  // through memory shared with it where it can, unless share_memory is
  // false.
  static std::unique_ptr<ServerScaler> open(void* display, unsigned long window, std::string& why,
                                            bool share_memory = true);
  virtual ~ServerScaler() = default;

  // Shows the frame, scaled as scaler says, in a window of window_w x
  // window_h: all of it and black bars around it when full, else only the
  // frame's runs. Returns once the requests are sent; the next call
  // waits, where it must, until the server has read the pixels of this one.
  virtual void present(const player::FrameConverter& frame, const player::Scaler& scaler, bool full,
                       int window_w, int window_h) = 0;

  // Reads what the server has sent and takes the completions of this
  // scaler's own requests out of it: true when other events wait for the
  // window's event loop.
  virtual bool events_waiting() = 0;
};

}  // namespace marquee::xscaler
