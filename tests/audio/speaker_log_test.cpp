// The speaker log's line: "t gate divisor" and a line feed.
#include "audio/speaker_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using marquee::audio::append_speaker_log_line;
using marquee::hw::SpeakerState;

TEST(SpeakerLog, WritesTimeGateAndDivisorALine) {
  std::string log;
  append_speaker_log_line(log, 0, SpeakerState{});
  append_speaker_log_line(log, 1193182, SpeakerState{3, 1193});
  // The longest line there can be.
  append_speaker_log_line(log, UINT64_MAX, SpeakerState{255, 65535});
  EXPECT_EQ(log, "0 0 0\n1193182 3 1193\n18446744073709551615 255 65535\n");
}

}  // namespace
