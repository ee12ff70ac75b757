// Preloaded into a program under test, this stops the program (SIGSTOP)
// whenever it calls chmod while MARQUEE_STOP_AT_CHMOD is set. Every output
// of marquee-tool is given its permissions just before it is renamed into
// place, so a stopped tool holds its temporaries, whole: the test can send
// a signal, or change the target, and then let it go on with SIGCONT.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

extern "C" int chmod(const char* path, mode_t mode) {
  using Chmod = int (*)(const char*, mode_t);
  static const Chmod real = reinterpret_cast<Chmod>(dlsym(RTLD_NEXT, "chmod"));
  if (std::getenv("MARQUEE_STOP_AT_CHMOD") != nullptr) ::raise(SIGSTOP);
  return real(path, mode);
}
