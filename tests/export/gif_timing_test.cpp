// The GIF's delays from the capture times alone: whole hundredths that add
// up to the run's length however long it is.
#include "export/gif_timing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using marquee::exports::GifClock;
using marquee::exports::GifDelays;

struct Kept {
  std::vector<uint64_t> starts;  // of the frames kept, in cs
  std::vector<uint64_t> delays;
};

// Captures 1..n at fps, as the GIF output takes them; every capture whose
// number is a multiple of `same_every` looks like the one before and adds
// no frame (0: none does).
Kept run(uint32_t fps, uint32_t n, uint32_t same_every = 0) {
  const GifClock clock(fps);
  GifDelays delays;
  Kept r;
  for (uint32_t k = 1; k <= n; ++k) {
    const std::optional<uint64_t> start = clock.frame_start_cs(k);
    if (!start || !delays.keeps(*start) || (same_every && k > 1 && k % same_every == 0)) continue;
    if (const auto final_delay = delays.keep(*start)) r.delays.push_back(*final_delay);
    r.starts.push_back(*start);
  }
  const GifDelays::Ending end = delays.finish(GifClock::end_cs(n));
  if (end.before_last_cs) r.delays.push_back(*end.before_last_cs);
  if (end.drop_last)
    r.starts.pop_back();
  else
    r.delays.push_back(end.last_cs);
  return r;
}

TEST(GifTiming, DelaysAddUpToTheRunOverTenAndSixHundredSeconds) {
  for (const uint32_t fps : {50u, 49u, 30u, 24u, 7u, 1u})
    for (const uint32_t n : {700u, 42000u, 42001u})
      for (const uint32_t same_every : {0u, 3u}) {
        SCOPED_TRACE(::testing::Message()
                     << fps << " fps, " << n << " captures, same every " << same_every);
        const Kept r = run(fps, n, same_every);
        ASSERT_EQ(r.delays.size(), r.starts.size());
        uint64_t total = 0;
        for (size_t i = 0; i < r.delays.size(); ++i) {
          EXPECT_GE(r.delays[i], marquee::exports::k_gif_min_delay_cs) << "frame " << i;
          if (i > 0) {
            EXPECT_EQ(r.starts[i], r.starts[i - 1] + r.delays[i - 1]) << "frame " << i;
          }
          total += r.delays[i];
        }
        // n/70 s within half a hundredth: |100 n / 70 - total| <= 1/2.
        EXPECT_LE(std::llabs(int64_t(total) * 70 - int64_t(n) * 100), 35) << total;
        if (same_every == 0) {
          // Every frame due within the run is there, but for a last one too
          // short to show.
          const uint64_t due = GifClock(fps).frames_within(n);
          EXPECT_GE(r.starts.size() + 1, due);
          EXPECT_LE(r.starts.size(), due);
        }
      }
}

TEST(GifTiming, WorkedCases) {
  // 30 fps: frames due every 3 1/3 cs show captures floor(70 j / 30) + 1.
  const GifClock clock(30);
  const uint64_t captures[] = {1, 3, 5, 8, 10, 12, 15};
  for (uint64_t j = 0; j < 7; ++j) {
    EXPECT_EQ(clock.capture_of(j), captures[j]) << j;
    EXPECT_EQ(clock.frame_start_cs(uint32_t(captures[j])), clock.due_cs(j)) << j;
  }
  EXPECT_FALSE(clock.frame_start_cs(2)) << "no frame is due while capture 2 is up";
  const Kept second = run(30, 70);
  const std::vector<uint64_t> first_delays = {3, 4, 3, 3, 4, 3, 3};
  EXPECT_EQ(std::vector<uint64_t>(second.delays.begin(), second.delays.begin() + 7), first_delays);
  EXPECT_EQ(second.delays.size(), 30u);

  // 50 fps, three captures (4.29 cs, 4 cs rounded): the frame due at 4 cs
  // would show for no time, so the one before stays up to the end.
  EXPECT_EQ(run(50, 3).delays, (std::vector<uint64_t>{2, 2}));
  // One capture: one frame for its 1/70 s.
  EXPECT_EQ(run(50, 1).delays, (std::vector<uint64_t>{1}));
  // A run that looks the same throughout is one frame.
  EXPECT_EQ(run(50, 700, 1).delays, (std::vector<uint64_t>{1000}));
}

}  // namespace
