// The DOS player's account of the machine's clock, held to the machine's
// own: after every cost and wait, the same time (modulo 2^32) and the same
// answer to "in a retrace?", across many frames, the 70-frame cycle of
// their lengths, the tick waits and the wrap of 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/dos/include/hw/model_clock.h"
#include "hw/machine.h"

namespace marquee {
namespace {

using hw::Machine;

// The machine's waits on a bare time, as Machine::wait_retrace and
// wait_tick_change move t once every event due by t has run.
uint64_t after_retrace_wait(uint64_t t) {
  return Machine::in_retrace_at(t) ? t : hw::retrace_start(Machine::frame_at(t) + 1);
}
uint64_t after_tick_wait(uint64_t t) { return hw::tick_time(t / hw::k_units_per_tick + 1); }

class ClockWalk {
 public:
  void charge(uint32_t units) {
    clock_.charge(units);
    t_ += units;
    check("after a cost of " + std::to_string(units));
  }
  // The player's wait_retrace without the card: whether it would poll.
  bool wait_retrace() {
    const bool polls = !clock_.in_retrace();
    if (polls) clock_.to_next_retrace();
    EXPECT_EQ(polls, !Machine::in_retrace_at(t_)) << "at t = " << t_;
    t_ = after_retrace_wait(t_);
    check("after a retrace wait");
    return polls;
  }
  void wait_tick() {
    clock_.to_next_tick();
    t_ = after_tick_wait(t_);
    check("after a tick wait");
  }
  uint64_t t() const { return t_; }

 private:
  void check(const std::string& when) {
    ASSERT_EQ(clock_.t, static_cast<uint32_t>(t_)) << when << ", t = " << t_;
    ASSERT_EQ(clock_.in_retrace(), Machine::in_retrace_at(t_)) << when << ", t = " << t_;
    ASSERT_EQ(clock_.frame_start, static_cast<uint32_t>(hw::retrace_start(Machine::frame_at(t_))))
        << when << ", t = " << t_;
  }

  hw::ModelClock clock_;
  uint64_t t_ = 0;
};

TEST(DosModelClock, RetraceEdgesAsTheMachineHasThem) {
  ClockWalk w;
  // Power-on is inside retrace 0.
  EXPECT_FALSE(w.wait_retrace());
  w.charge(hw::k_retrace_units - 1);
  EXPECT_FALSE(w.wait_retrace());
  w.charge(1);
  EXPECT_TRUE(w.wait_retrace());
  EXPECT_EQ(w.t(), hw::retrace_start(1));
  // Two waits a frame with little between them: the second goes on.
  for (int k = 2; k < 300; ++k) {
    w.charge(5000);
    EXPECT_TRUE(w.wait_retrace());
    EXPECT_EQ(w.t(), hw::retrace_start(static_cast<uint64_t>(k)));
    w.charge(900);
    EXPECT_FALSE(w.wait_retrace());
  }
  // Work that runs past a whole frame into the next retrace, and past it.
  const uint64_t r = hw::retrace_start(Machine::frame_at(w.t()));
  w.charge(static_cast<uint32_t>(hw::retrace_start(Machine::frame_at(w.t()) + 1) - r + 10));
  EXPECT_FALSE(w.wait_retrace());
  w.charge(static_cast<uint32_t>(3 * hw::retrace_start(1)));
  w.wait_retrace();
  // A tick wait that ends inside a retrace: the next retrace wait goes on.
  int ticks = 0;
  do {
    w.wait_tick();
  } while (!Machine::in_retrace_at(w.t()) && ++ticks < 100000);
  ASSERT_TRUE(Machine::in_retrace_at(w.t()));
  w.charge(100);
  EXPECT_FALSE(w.wait_retrace());
}

// The start-up effects' and the script's tick waits land anywhere in a
// frame, in a retrace too; hours of them wrap 32 bits many times.
TEST(DosModelClock, KeepsTheMachinesTimeThroughTicksAndTheWrap) {
  ClockWalk w;
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int polls = 0;
  while (w.t() < 3 * (uint64_t{1} << 32)) {
    switch (next() % 4) {
      case 0: w.charge(next() % 2000); break;
      case 1: w.charge(next() % 600000); break;
      case 2: polls += w.wait_retrace() ? 1 : 0; break;
      default:
        for (uint32_t n = next() % 4; n > 0; --n) w.wait_tick();
        break;
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(polls, 1000);
}

}  // namespace
}  // namespace marquee
