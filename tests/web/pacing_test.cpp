// The page's pacing, fed a simulated display: its frame callbacks come at
// the display's rate with a little jitter, and every capture due by then
// runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "host/web/frame_clock.h"
#include "hw/machine.h"

namespace {

using namespace marquee;
using player::HostNs;
using player::k_ns_per_second;

// The captures run so far (k of the last one) and the callbacks.
struct Page {
  web::FrameClock clock;
  uint64_t frames = 0;
  uint32_t max_per_callback = 0;

  void callback(HostNs now_ns) {
    uint32_t ran = 0;
    while (clock.due(hw::retrace_start(frames + 1), now_ns)) {
      ++frames;
      ++ran;
    }
    max_per_callback = std::max(max_per_callback, ran);
  }
};

// The last capture k with R(k) at or before elapsed_ns past R(base_k).
uint64_t frames_due(HostNs elapsed_ns, uint64_t base_k = 0) {
  uint64_t k = base_k + static_cast<uint64_t>(elapsed_ns) * 70 / k_ns_per_second + 1;
  while (player::units_to_ns(hw::retrace_start(k) - hw::retrace_start(base_k)) > elapsed_ns) --k;
  return k;
}

TEST(WebPacing, RunsEveryDueCaptureWithoutDriftAtAnyDisplayRate) {
  for (const int display_hz : {50, 60, 75, 120, 144}) {
    SCOPED_TRACE(display_hz);
    std::mt19937 random(7);
    std::uniform_int_distribution<HostNs> jitter(-2'000'000, 2'000'000);
    Page page;
    const HostNs start_ns = 123'456'789;
    page.clock.start(0, start_ns);
    const HostNs period_ns = k_ns_per_second / display_hz;
    // Ten minutes of callbacks, each a little early or late.
    for (int64_t n = 1; n <= int64_t{600} * display_hz; ++n) {
      const HostNs now_ns = start_ns + n * period_ns + jitter(random);
      page.callback(now_ns);
      ASSERT_EQ(page.frames, frames_due(now_ns - start_ns)) << "callback " << n;
    }
    EXPECT_EQ(page.clock.rebases(), 0u);
    // 70 captures a second on a slower display: two at most per callback,
    // three with the jitter at 50 Hz.
    EXPECT_LE(page.max_per_callback, display_hz >= 60 ? 2u : 3u);
  }
}

TEST(WebPacing, AHiddenTabMovesTheTimeBaseInsteadOfABurst) {
  Page page;
  page.clock.start(0, 0);
  HostNs now_ns = 0;
  for (int n = 1; n <= 60; ++n) page.callback(now_ns = n * k_ns_per_second / 60);
  const uint64_t before = page.frames;
  EXPECT_EQ(before, 70u);
  // Hidden for five seconds: the browser sends no callbacks.
  now_ns += 5 * k_ns_per_second;
  page.max_per_callback = 0;
  page.callback(now_ns);
  EXPECT_EQ(page.frames, before + 1);
  EXPECT_EQ(page.clock.rebases(), 1u);
  // From the new base the captures come at 70 a second again.
  const HostNs back_ns = now_ns;
  for (int n = 1; n <= 60; ++n) {
    page.callback(now_ns = back_ns + n * k_ns_per_second / 60);
    ASSERT_EQ(page.frames, frames_due(now_ns - back_ns, before + 1)) << "callback " << n;
  }
  EXPECT_EQ(page.frames, before + 71);
  EXPECT_EQ(page.clock.rebases(), 1u);
  EXPECT_LE(page.max_per_callback, 2u);
}

TEST(WebPacing, PageMillisecondsAreNanosecondsOfThePacer) {
  EXPECT_EQ(web::page_ms_to_ns(0.0), 0);
  EXPECT_EQ(web::page_ms_to_ns(16.6667), 16'666'700);
  EXPECT_EQ(web::page_ms_to_ns(86'400'000.0), 86'400 * k_ns_per_second);
}

}  // namespace
