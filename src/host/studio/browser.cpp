#include "host/studio/browser.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "files/temporaries.h"

namespace marquee::studio {

namespace {

// A program named without a '/' is looked for on PATH.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string p = dir + "/" + name;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0)
      return p;
  }
  return {};
}

// Writes what an HTML page needs to send the browser to url.
std::string redirect_page(const std::string& url) {
  return "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0; "
         "url=" +
         url + "\">\n<title>Marquee studio</title>\n<p><a href=\"" + url +
         "\">Open the Marquee studio</a></p>\n";
}

}  // namespace

void BrowserOpening::remove() {
  if (!file_.empty()) files::remove_temporary(file_);
  file_.clear();
}

bool BrowserOpening::open(const std::string& url, std::string& message) {
  // The browser command: $BROWSER (its first choice, split at blanks, %s
  // for the file), else xdg-open where there is a display to show it on.
  std::vector<std::string> words;
  const char* browser = std::getenv("BROWSER");
  if (browser != nullptr && browser[0] != '\0') {
    std::string first(browser);
    first = first.substr(0, first.find(':'));
    std::stringstream split(first);
    for (std::string w; split >> w;) words.push_back(w);
  } else if ((std::getenv("DISPLAY") != nullptr && std::getenv("DISPLAY")[0] != '\0') ||
             (std::getenv("WAYLAND_DISPLAY") != nullptr &&
              std::getenv("WAYLAND_DISPLAY")[0] != '\0')) {
    words.push_back("xdg-open");
  }
  if (words.empty()) {
    message = "no browser to open here (no display, no $BROWSER): open the address in one";
    return false;
  }
  const std::string program = find_program(words[0]);
  if (program.empty()) {
    message = "cannot find " + words[0] + " to open the browser: open the address in one";
    return false;
  }

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string templ = std::string(runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp") +
                      "/marquee-studio-XXXXXX.html";
  const int fd = files::create_temporary(templ, 5);
  if (fd < 0) {
    message = "cannot make the file that opens the browser: " + std::string(std::strerror(errno)) +
              "; open the address in one";
    return false;
  }
  file_ = templ;
  const std::string page = redirect_page(url);
  const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  ::close(fd);
  if (!written) {
    message = "cannot write the file that opens the browser; open the address in one";
    return false;
  }

  bool placed = false;
  for (std::string& w : words) {
    const std::size_t at = w.find("%s");
    if (at == std::string::npos) continue;
    w.replace(at, 2, file_);
    placed = true;
  }
  if (!placed) words.push_back(file_);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    message =
        "cannot start " + words[0] + ": " + std::strerror(errno) + "; open the address in one";
    return false;
  }
  if (pid == 0) {
    // The browser lives on after the studio and its terminal's Ctrl+C, and
    // has none of the studio's signals held or files open.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    for (int fd_open = 3; fd_open < 1024; ++fd_open) ::close(fd_open);
    // A child of its own that this one leaves at once: the browser is no
    // child of the studio's to wait for.
    if (::fork() != 0) ::_exit(0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace marquee::studio
