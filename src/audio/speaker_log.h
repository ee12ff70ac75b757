// The speaker log's text: one line "t gate divisor" per state of the
// speaker: t in units from the start, the gate (port 61h AND 3) and the
// divisor last loaded into timer channel 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hw/pit.h"

namespace marquee::audio {

// One line with its line feed, into line; returns its length: at most 31
// bytes (a 20-digit time, a 3-digit gate and a 5-digit divisor).
std::size_t speaker_log_line(uint64_t t_units, hw::SpeakerState state, char (&line)[64]);

// Appends one line to out.
void append_speaker_log_line(std::string& out, uint64_t t_units, hw::SpeakerState state);

}  // namespace marquee::audio
