#include "host/xscaler/presenter.h"

namespace marquee::xscaler {

std::unique_ptr<XPresenter> XPresenter::open(void* display, unsigned long window, std::string& why,
                                             bool share_memory) {
  if (display == nullptr || window == 0) {
    why = "no X display";
    return nullptr;
  }
  if (share_memory) {
    std::string shared_why;
    if (auto shared = open_shared_image(display, window, shared_why)) return shared;
    why = shared_why + "; ";
  }
  std::string scaled_why;
  auto scaled = open_server_scaler(display, window, scaled_why);
  if (scaled == nullptr) why += scaled_why;
  return scaled;
}

}  // namespace marquee::xscaler
