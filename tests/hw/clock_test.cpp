// The virtual clock: retraces, ticks, captures and their order.
#include <gtest/gtest.h>

#include <vector>

#include "hw/machine.h"
#include "hw/operations.h"

namespace marquee::hw {
namespace {

struct Event {
  char what;  // 'c' capture, 't' tick handler, 's' speaker change
  uint64_t t_units;
  uint32_t value;
  bool operator==(const Event&) const = default;
};

class Recorder : public MachineObserver {
 public:
  std::vector<Event> events;
  std::vector<uint8_t> first_pixels;  // pixel 0 of each capture
  uint32_t stop_at = 0;
  void on_capture(Machine& m, uint32_t frame, uint64_t t) override {
    events.push_back({'c', t, frame});
    first_pixels.push_back(m.vga().memory[0]);
    if (frame == stop_at) m.request_stop();
  }
  void on_speaker(uint64_t t, SpeakerState s) override { events.push_back({'s', t, s.gate}); }
};

void record_tick(void* context) {
  auto* pair = static_cast<std::pair<Machine*, Recorder*>*>(context);
  pair->second->events.push_back({'t', pair->first->now_units(), pair->first->read_tick_count()});
}

TEST(Clock, RetraceStartsAndLengths) {
  EXPECT_EQ(retrace_start(1), 272726u);
  EXPECT_EQ(retrace_start(70), 16u * 1193180u);
  EXPECT_TRUE(Machine::in_retrace_at(0));
  EXPECT_TRUE(Machine::in_retrace_at(1215));
  EXPECT_FALSE(Machine::in_retrace_at(1216));
  EXPECT_TRUE(Machine::in_retrace_at(retrace_start(5) + 1215));
  EXPECT_EQ(Machine::frame_at(retrace_start(9) - 1), 8u);
  EXPECT_EQ(Machine::frame_at(retrace_start(9)), 9u);
}

TEST(Clock, WaitRetraceReturnsAtOnceInsideARetrace) {
  Machine m;
  wait_retrace(m);
  wait_retrace(m);
  EXPECT_EQ(m.now_units(), 0u) << "power-on lies inside retrace 0";
  m.out8(0x80, 0);
  EXPECT_EQ(m.now_units(), 1u);
  wait_retrace(m);
  EXPECT_EQ(m.now_units(), 1u);
  m.copy_to_video(k_graphics_window, std::vector<uint8_t>(152, 0).data(), 152);  // to 1217
  wait_retrace(m);
  EXPECT_EQ(m.now_units(), retrace_start(1));
  wait_retrace(m);
  EXPECT_EQ(m.now_units(), retrace_start(1));
}

TEST(Clock, CapturesFallExactlyOnRetraceStarts) {
  Machine m;
  Recorder r;
  m.set_observer(&r);
  for (int i = 0; i < 5; ++i) {
    // 152 video bytes, 1,216 units: out of the retrace the wait began in.
    m.copy_to_video(k_text_window, std::vector<uint8_t>(152, 0).data(), 152);
    wait_retrace(m);
  }
  ASSERT_EQ(r.events.size(), 5u);
  for (uint32_t k = 1; k <= 5; ++k) EXPECT_EQ(r.events[k - 1], (Event{'c', retrace_start(k), k}));
}

TEST(Clock, ALongCopyIsCapturedPartWay) {
  Machine m;
  Recorder r;
  m.set_observer(&r);
  m.set_video_mode(k_mode_graphics);
  std::vector<uint8_t> picture(64000, 5);
  m.out8(0x80, 0);  // start the copy at t = 1
  m.copy_to_video(k_graphics_window, picture.data(), 64000);
  // Byte i completes at 1 + 8 (i + 1); frame 1 at 272,726 sees the bytes
  // completed at or before it.
  const uint64_t done_at_capture = (retrace_start(1) - 1) / 8;
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(m.now_units(), 1u + 8u * 64000u);
  // Check through a second run that stops at the first capture.
  Machine m2;
  Recorder r2;
  r2.stop_at = 1;
  m2.set_observer(&r2);
  m2.set_video_mode(k_mode_graphics);
  m2.out8(0x80, 0);
  EXPECT_THROW(m2.copy_to_video(k_graphics_window, picture.data(), 64000), RunStopped);
  const auto& mem = m2.vga().memory;
  EXPECT_EQ(mem[done_at_capture - 1], 5) << "last byte completed by the capture";
  EXPECT_EQ(mem[done_at_capture], 0) << "first byte not yet completed";
}

TEST(Clock, ACaptureSeesTheBytesACopyCompletedInItsOrder) {
  // Mode 13h copies run as plain memory, text mode byte by byte through the
  // odd/even decoder; either way the k-th byte written in the copy's order
  // completes at t0 + 8 (k + 1), and frame 1 sees those completed by R(1).
  const struct {
    uint8_t mode;
    uint32_t window;
    CopyOrder order;
  } cases[] = {{k_mode_graphics, k_graphics_window, CopyOrder::ascending},
               {k_mode_graphics, k_graphics_window, CopyOrder::descending},
               {k_mode_text, k_text_window, CopyOrder::ascending},
               {k_mode_text, k_text_window, CopyOrder::descending}};
  constexpr uint32_t n = 1000;
  const std::vector<uint8_t> block(n, 0xA5);
  for (const auto& c : cases) {
    const bool descending = c.order == CopyOrder::descending;
    Machine m;
    Recorder r;
    r.stop_at = 1;
    m.set_observer(&r);
    m.set_video_mode(c.mode);
    // Start the copy 3 units off a byte boundary, 400 bytes before R(1).
    while (m.now_units() < retrace_start(1) - 8 * 400 - 3) m.out8(0x80, 0);
    const uint64_t t0 = m.now_units();
    const auto before = m.vga().memory;
    EXPECT_THROW(m.copy_to_video(c.window, block.data(), n, c.order), RunStopped);
    const uint64_t completed = (retrace_start(1) - t0) / 8;
    ASSERT_EQ(completed, 400u);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t k = descending ? n - 1 - i : i;
      const int32_t index = m.vga().memory_index_for_write(c.window + i);
      ASSERT_EQ(m.vga().memory[index], k < completed ? 0xA5 : before[index])
          << "mode " << int{c.mode} << (descending ? " descending" : " ascending") << ", byte "
          << i;
    }
  }
}

TEST(Clock, ATickOnARetraceStartRunsBeforeTheCapture) {
  // R(229376) = 59659 ticks exactly.
  ASSERT_EQ(retrace_start(229376), tick_time(59659));
  Machine m;
  Recorder r;
  std::pair<Machine*, Recorder*> ctx{&m, &r};
  m.set_tick_handler({record_tick, &ctx});
  m.set_observer(&r);
  m.out8(0x80, 0);
  while (m.now_units() < retrace_start(229376)) wait_retrace(m), m.out8(0x80, 0);
  size_t i = 0;
  while (r.events[i].t_units < tick_time(59659)) ++i;
  EXPECT_EQ(r.events[i], (Event{'t', tick_time(59659), 59659u}));
  EXPECT_EQ(r.events[i + 1], (Event{'c', retrace_start(229376), 229376u}));
}

TEST(Clock, ATickInsideAnInterruptsOffSectionIsHandledAtItsEnd) {
  Machine m;
  Recorder r;
  std::pair<Machine*, Recorder*> ctx{&m, &r};
  m.set_tick_handler({record_tick, &ctx});
  // Move to 3 units before tick 1, then run 8 port accesses with
  // interrupts off.
  m.copy_to_video(k_text_window, std::vector<uint8_t>(1, 0).data(), 1);
  while (m.now_units() + 3 < tick_time(1)) m.out8(0x80, 0);
  ASSERT_EQ(m.now_units() + 3, tick_time(1));
  m.disable_interrupts();
  for (int i = 0; i < 8; ++i) m.out8(0x80, 0);
  EXPECT_EQ(m.read_tick_count(), 0u) << "the tick waits for the section";
  m.enable_interrupts();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], (Event{'t', tick_time(1) + 5, 1u}));
}

TEST(Clock, AnAccessThatEndsOnATickTakesEffectBeforeIt) {
  // Speaker changes from the handler log at the tick's time, after a main
  // thread write that completes at that same time.
  Machine m;
  Recorder r;
  m.set_observer(&r);
  static Machine* machine = nullptr;
  machine = &m;
  m.set_tick_handler({[](void*) { speaker_off(*machine); }, nullptr});
  while (m.now_units() + 2 < tick_time(1)) m.out8(0x80, 0);
  m.in8(0x61);
  m.out8(0x61, 3);  // completes at tick_time(1)
  m.out8(0x80, 0);  // the tick runs before this access completes
  std::vector<Event> speaker;
  for (const Event& e : r.events)
    if (e.what == 's') speaker.push_back(e);
  ASSERT_EQ(speaker.size(), 2u);
  EXPECT_EQ(speaker[0], (Event{'s', tick_time(1), 3}));
  EXPECT_EQ(speaker[1], (Event{'s', tick_time(1), 0}));
}

TEST(Clock, BiosCountWrapsAtMidnight) {
  Machine m(k_ticks_per_day - 1);
  m.wait_tick_change();
  EXPECT_EQ(m.read_tick_count(), 0u);
  m.wait_tick_change();
  EXPECT_EQ(m.read_tick_count(), 1u);
}

TEST(Keyboard, BufferHoldsFifteenKeystrokes) {
  Machine m;
  for (int i = 0; i < 20; ++i) m.push_key(static_cast<uint16_t>(i));
  EXPECT_EQ(m.keys_buffered(), 15u);
  m.read_key();
  EXPECT_EQ(m.keys_buffered(), 14u);
  EXPECT_TRUE(m.key_waiting());
}

}  // namespace
}  // namespace marquee::hw

namespace marquee::hw {
namespace {

// What a capture saw of the DAC, and when.
class DacRecorder : public MachineObserver {
 public:
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> seen;
  void on_capture(Machine& m, uint32_t, uint64_t t) override {
    seen.emplace_back(t, std::vector<uint8_t>(m.vga().dac.begin(), m.vga().dac.end()));
  }
};

TEST(Clock, RepeatedPortAccessesAreTheSingleOnesInTheirOrderAndTime) {
  // Over eleven frames of DAC writes and reads, with captures falling
  // between accesses: the block forms see, leave and take what one access at
  // a time does, at the same times. The DAC takes a colour every third
  // write, so the run starts at each of the three phases; the values do not
  // repeat with the DAC's 768 bytes.
  std::vector<uint8_t> values(3'000'001);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7 % 61);
  const auto n = static_cast<uint32_t>(values.size());
  for (int phase = 0; phase < 3; ++phase) {
    Machine one, block;
    DacRecorder seen_one, seen_block;
    one.set_observer(&seen_one);
    block.set_observer(&seen_block);
    for (int i = 0; i < phase; ++i) {  // a port that takes only time
      one.out8(0x80, 0);
      block.out8(0x80, 0);
    }
    one.out8(0x3C8, 5);
    block.out8(0x3C8, 5);
    for (uint8_t v : values) one.out8(0x3C9, v);
    block.out8_repeat(0x3C9, values.data(), n);
    EXPECT_EQ(block.now_units(), one.now_units());
    ASSERT_GE(seen_one.seen.size(), 10u);
    EXPECT_EQ(seen_block.seen, seen_one.seen) << "phase " << phase;

    std::vector<uint8_t> read_one(n), read_block(n);
    one.out8(0x3C7, 9);
    for (uint8_t& v : read_one) v = one.in8(0x3C9);
    block.out8(0x3C7, 9);
    block.in8_repeat(0x3C9, read_block.data(), n);
    EXPECT_EQ(block.now_units(), one.now_units());
    EXPECT_EQ(read_block, read_one);
    EXPECT_EQ(seen_block.seen, seen_one.seen) << "phase " << phase;
  }
}

}  // namespace
}  // namespace marquee::hw
