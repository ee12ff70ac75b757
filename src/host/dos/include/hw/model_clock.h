// The model PC's clock as the DOS player keeps it, so that a real PC waits
// for the retrace where the model does and only there.
//
// On the model only the bus takes time (1 unit a port access, 8 a byte of
// video memory) and the waits; retrace k starts at R(k) = floor(k * 16 *
// 1193180 / 70) and lasts 1216 units; a wait inside one returns at once.
// A real PC's work between two waits takes longer than that, so a plain
// poll of 3DAh would wait a whole extra frame where the model goes on.
// The player counts the same costs and answers "still in the retrace?"
// from them: at once where the model would, by polling the card where the
// model waits. Every figure fits 32 bits and runs modulo 2^32: the ticks,
// 2^20 units apart, divide 2^32, and the clock never lags a wait by more
// than a frame and a tick.
#pragma once

#include <cstdint>

namespace marquee::hw {

struct ModelClock {
  // 16 * 1193180 = 70 * 272726 + 60: a frame is 272726 units, and one more
  // whenever the sixtieths carried past 70.
  static constexpr uint32_t k_frame_units = 272726;
  static constexpr uint32_t k_frame_sixtieths = 60;
  static constexpr uint32_t k_retrace_units = 16 * 76;
  static constexpr uint32_t k_tick_mask = 16 * 65536 - 1;

  uint32_t t = 0;            // the model's time, modulo 2^32
  uint32_t frame_start = 0;  // R(k) of the frame t lies in
  uint32_t remainder = 0;    // k * 60 mod 70

  uint32_t frame_units() const { return k_frame_units + (remainder >= 70 - k_frame_sixtieths); }
  void next_frame() {
    frame_start += frame_units();
    remainder = remainder >= 70 - k_frame_sixtieths ? remainder - (70 - k_frame_sixtieths)
                                                    : remainder + k_frame_sixtieths;
  }
  // Moves frame_start up to the frame that t lies in.
  void catch_up() {
    while (t - frame_start >= frame_units()) next_frame();
  }

  void charge(uint32_t units) { t += units; }
  // Whether the model's retrace wait would return at once.
  bool in_retrace() {
    catch_up();
    return t - frame_start < k_retrace_units;
  }
  // The model's retrace wait outside a retrace: to the next R(k). Call
  // after in_retrace.
  void to_next_retrace() {
    next_frame();
    t = frame_start;
  }
  // The model's tick wait: to the first tick after t. The show reads the
  // tick count before it waits (which lets a tick due at t itself run), so
  // the tick it waits for is always a later one.
  void to_next_tick() {
    t = (t | k_tick_mask) + 1;
    catch_up();
  }
};

}  // namespace marquee::hw
