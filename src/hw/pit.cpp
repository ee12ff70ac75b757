/*
 * Turns port writes into the speaker's gate and divisor, and tells the caller whether either
 * changed.
 */
#include "hw/pit.h"

namespace marquee::hw {

bool Pit::write_port(uint16_t port, uint8_t value) {
  const SpeakerState before = speaker();
  switch (port) {
    case 0x43:
      // A control word for channel 2 restarts the low/high byte sequence.
      if ((value >> 6) == 2) expect_high_ = false;
      break;
    case 0x42:
      if (!expect_high_) {
        low_byte_ = value;
        expect_high_ = true;
      } else {
        // Bytes A9h then 04h load 04A9h = 1193, about 1000 Hz; speaker() reports the old divisor
        // until this second byte.
        divisor_ = static_cast<uint16_t>(low_byte_ | (value << 8));
        expect_high_ = false;
      }
      break;
    case 0x61: port61_ = value; break;
    default: break;
  }
  return !(speaker() == before);
}

uint8_t Pit::read_port(uint16_t port) const { return port == 0x61 ? port61_ : 0xFF; }

}  // namespace marquee::hw
