// The player with every call of malloc, calloc and realloc counted, in all
// its threads and the libraries it uses: the executable's definitions come
// before the C library's for every caller. Frames are told by wrapping the
// player's call of capture_frame at link time. The program plays the
// built-in show, stops itself with SIGTERM at frame 220 as a user might,
// and then writes on stderr
//   allocations: T in all, N between frames 100 and 200
// after the player's own output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/builtin_presentation.h"
#include "host/sdl/standalone.h"
#include "hw/frame.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

constexpr uint32_t k_first_counted = 100;
constexpr uint32_t k_last_counted = 200;
constexpr uint32_t k_stop_frame = 220;

std::atomic<uint64_t> g_all{0};
std::atomic<uint64_t> g_counted{0};
std::atomic<bool> g_counting{false};

void note() {
  g_all.fetch_add(1, std::memory_order_relaxed);
  if (g_counting.load(std::memory_order_relaxed)) g_counted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(size_t size) {
  note();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
  note();
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
  note();
  return __libc_realloc(p, size);
}

// The linker sends the player's calls of marquee::hw::capture_frame here
// (-Wl,--wrap with its mangled name).
extern "C" void __real__ZN7marquee2hw13capture_frameERKNS0_7MachineEjmRNS0_5FrameE(
    const marquee::hw::Machine& machine, uint32_t number, uint64_t t_units,
    marquee::hw::Frame& into);
extern "C" void __wrap__ZN7marquee2hw13capture_frameERKNS0_7MachineEjmRNS0_5FrameE(
    const marquee::hw::Machine& machine, uint32_t number, uint64_t t_units,
    marquee::hw::Frame& into) {
  if (number == k_first_counted) g_counting = true;
  if (number == k_last_counted) g_counting = false;
  if (number == k_stop_frame) kill(getpid(), SIGTERM);
  __real__ZN7marquee2hw13capture_frameERKNS0_7MachineEjmRNS0_5FrameE(machine, number, t_units,
                                                                     into);
}

int main() {
  const int status = marquee::sdl_host::run_standalone_player(marquee::builtin_presentation_file());
  std::fprintf(stderr, "allocations: %llu in all, %llu between frames %u and %u\n",
               static_cast<unsigned long long>(g_all.load()),
               static_cast<unsigned long long>(g_counted.load()), k_first_counted, k_last_counted);
  return status;
}
