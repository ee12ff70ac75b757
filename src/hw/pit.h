// Programmable interval timer channel 2 and the speaker gate of port 61h.
//
//   port  dir  register
//   42h   rw   channel 2 count, low byte then high byte (access mode 3)
//   43h   w    mode/command: B6h selects channel 2, low/high, mode 3, binary
//   61h   rw   bit 0 gates channel 2, bit 1 connects its output to the speaker
//
// The speaker sounds a square wave of 1,193,180 / count Hz while bits 0 and
// 1 of port 61h are both set. A count takes effect when its high byte is
// written.
#pragma once

#include <cstdint>

namespace marquee::hw {

struct SpeakerState {
  uint8_t gate = 0;      // port 61h AND 3
  uint16_t divisor = 0;  // last count loaded into channel 2, 0 before any
  bool operator==(const SpeakerState&) const = default;
};

class Pit {
 public:
  // Returns true when the write changed the speaker state.
  bool write_port(uint16_t port, uint8_t value);
  uint8_t read_port(uint16_t port) const;
  SpeakerState speaker() const { return {static_cast<uint8_t>(port61_ & 3), divisor_}; }

 private:
  uint8_t port61_ = 0;
  uint16_t divisor_ = 0;
  uint8_t low_byte_ = 0;
  bool expect_high_ = false;
};

}  // namespace marquee::hw
