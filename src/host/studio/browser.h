// Opens the studio's address in the user's browser without putting the
// token on any command line, where other users could read it in the
// process list: the browser is given a file, readable by the user alone,
// that sends it on to the address.
#pragma once

#include <string>

namespace marquee::studio {

class BrowserOpening {
 public:
  BrowserOpening() = default;
  // Removes the file.
  ~BrowserOpening() { remove(); }
  BrowserOpening(const BrowserOpening&) = delete;
  BrowserOpening& operator=(const BrowserOpening&) = delete;

  // Starts $BROWSER, or xdg-open where there is a display, on a 0600 file
  // that redirects to url. False with what to do in message when there is
  // no browser to start or it could not be started.
  bool open(const std::string& url, std::string& message);
  // Removes the file now.
  void remove();

 private:
  std::string file_;
};

}  // namespace marquee::studio
