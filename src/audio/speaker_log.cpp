#include "audio/speaker_log.h"

#include <cstdio>

namespace marquee::audio {

std::size_t speaker_log_line(uint64_t t_units, hw::SpeakerState state, char (&line)[64]) {
  const int n =
      std::snprintf(line, sizeof line, "%llu %u %u\n", static_cast<unsigned long long>(t_units),
                    unsigned{state.gate}, unsigned{state.divisor});
  return static_cast<std::size_t>(n);
}

void append_speaker_log_line(std::string& out, uint64_t t_units, hw::SpeakerState state) {
  char line[64];
  out.append(line, speaker_log_line(t_units, state, line));
}

}  // namespace marquee::audio
