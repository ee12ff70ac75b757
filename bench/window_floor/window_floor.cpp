// The least a 70-frames-a-second X client can cost the machine it runs on,
// for comparing the player with: a window of the player's default size,
// woken at every frame's time as the player is, and then either one pixel
// filled (the cheapest request that makes the server wake and draw) or a
// block of the given number of pixels written into an image shared with
// the server and copied to the window (the least there is to putting that
// many changed pixels on the screen). --boxes N sends that copy clipped
// to about N boxes four rows high with narrow gaps between them, as the
// player clips its copy to the runs that changed, for what a box costs the
// server. With --sound an audio device is
// opened as the player opens it (48 kHz mono, 768-sample blocks) and fed
// silence from its own thread.
//
//   bench_window_floor [--pixels N [--boxes N]] [--sound]
//
// It runs until SIGTERM or SIGINT, which end it as they end the player.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "player/scaler.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop(int sig) { g_stop = sig; }

// The show's frame: 70.086 a second, 1193180 / 17024 Hz.
constexpr long k_frame_ns = 14'268'000;

void silence(void*, uint8_t* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); }

int fail(const char* what) {
  std::fprintf(stderr, "bench_window_floor: %s (%s)\n", what, SDL_GetError());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long pixels = 0;
  long boxes = 0;
  bool sound = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pixels" && i + 1 < argc) {
      pixels = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--boxes" && i + 1 < argc) {
      boxes = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--sound") {
      sound = true;
    } else {
      std::fprintf(stderr, "usage: bench_window_floor [--pixels N [--boxes N]] [--sound]\n");
      return 2;
    }
  }
  std::signal(SIGTERM, on_stop);
  std::signal(SIGINT, on_stop);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("no display");
  SDL_Rect desktop{0, 0, 1280, 1024};
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) SDL_GetDisplayBounds(0, &desktop);
  const marquee::player::Rect size = marquee::player::default_window_size(desktop.w, desktop.h);
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, 0);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11)
    return fail("no X11 window");
  Display* display = info.info.x11.display;
  const ::Window x_window = info.info.x11.window;
  GC gc = XCreateGC(display, x_window, 0, nullptr);
  XSetGraphicsExposures(display, gc, False);

  // The block of changed pixels: whole rows of the window, as many as
  // hold the number asked for.
  const int w = size.w;
  const int rows = static_cast<int>(std::min<long>(size.h, (pixels + w - 1) / w));
  XShmSegmentInfo shm{};
  Pixmap image = 0;
  uint32_t* words = nullptr;
  if (rows > 0) {
    shm.shmid = shmget(IPC_PRIVATE, size_t{4} * w * rows, IPC_CREAT | 0600);
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    if (shm.shmid < 0 || shm.shmaddr == reinterpret_cast<char*>(-1) ||
        XShmAttach(display, &shm) == False)
      return fail("no shared memory with the X server");
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    image = XShmCreatePixmap(display, x_window, shm.shmaddr, &shm, static_cast<unsigned>(w),
                             static_cast<unsigned>(rows), 24);
    words = reinterpret_cast<uint32_t*>(shm.shmaddr);
  }

  // The clip list: bands of four rows, each of boxes with a 4-pixel gap
  // after each, about as many as asked for in all.
  std::vector<XRectangle> clip;
  if (rows > 0 && boxes > 0) {
    constexpr int k_box_rows = 4, k_gap = 4;
    const int bands = (rows + k_box_rows - 1) / k_box_rows;
    const int per_band = static_cast<int>(std::clamp<long>((boxes + bands - 1) / bands, 1, w / 8));
    const int box_w = w / per_band - k_gap;
    for (int y = 0; y < rows; y += k_box_rows)
      for (int b = 0; b < per_band; ++b)
        clip.push_back({static_cast<short>(b * (box_w + k_gap)), static_cast<short>(y),
                        static_cast<unsigned short>(box_w),
                        static_cast<unsigned short>(std::min(k_box_rows, rows - y))});
  }
  GC clip_gc = XCreateGC(display, x_window, 0, nullptr);
  XSetGraphicsExposures(display, clip_gc, False);

  SDL_AudioDeviceID device = 0;
  if (sound) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail("no sound");
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 768;
    want.callback = silence;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) return fail("no sound");
    SDL_PauseAudioDevice(device, 0);
  }

  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (uint32_t frame = 0; g_stop == 0; ++frame) {
    due.tv_nsec += k_frame_ns;
    if (due.tv_nsec >= 1'000'000'000) {
      due.tv_nsec -= 1'000'000'000;
      ++due.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    if (rows > 0) {
      // A new colour for every pixel of the block, as a frame of the show
      // gives new pixels; the copy of the frame before is long done (one
      // round trip a second keeps it so).
      std::fill(words, words + static_cast<size_t>(w) * rows, frame * 0x010203u);
      if (clip.empty()) {
        XCopyArea(display, image, x_window, gc, 0, 0, static_cast<unsigned>(w),
                  static_cast<unsigned>(rows), 0, 0);
      } else {
        // A clip list each frame, as the player sends one.
        XSetClipRectangles(display, clip_gc, 0, 0, clip.data(), static_cast<int>(clip.size()),
                           YXBanded);
        XCopyArea(display, image, x_window, clip_gc, 0, 0, static_cast<unsigned>(w),
                  static_cast<unsigned>(rows), 0, 0);
      }
    } else {
      XSetForeground(display, gc, frame & 0xFFFFFF);
      XFillRectangle(display, x_window, gc, 0, 0, 1, 1);
    }
    if (frame % 70 == 0) {
      XSync(display, False);
      SDL_PumpEvents();
    } else {
      XFlush(display);
    }
  }
  if (device != 0) SDL_CloseAudioDevice(device);
  if (image != 0) {
    XFreePixmap(display, image);
    XShmDetach(display, &shm);
    shmdt(shm.shmaddr);
  }
  XFreeGC(display, clip_gc);
  XFreeGC(display, gc);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 128 + g_stop;
}
