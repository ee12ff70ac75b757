// The WAV writer, and marquee-tool render --wav as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "audio/wav_writer.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "hw/machine.h"
#include "sound_helpers.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace marquee::audio {
namespace {

namespace fs = std::filesystem;

// Little-endian: the bytes 80 BB 00 00 give 0x80 + 0xBB00 = 48000. The top byte is widened to
// unsigned before its shift, since a value of 0x80 or more moved up by 24 does not fit an int. The
// caller makes sure that at + 3 is inside b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Checks every header field of a mono 16-bit 48 kHz file and returns its
// samples.
std::vector<int16_t> wav_samples(const std::vector<uint8_t>& b) {
  std::vector<int16_t> samples;
  // The checks below read fixed offsets without a bounds check, so a short file stops here. The
  // failure is recorded with ADD_FAILURE because a fatal assertion cannot be used in a function
  // that returns a value.
  if (b.size() < k_wav_header_bytes) {
    ADD_FAILURE() << "a WAV file of " << b.size() << " bytes";
    return samples;
  }
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes; the data size further down
  // leaves out the whole 44-byte header. A file of 50 bytes has 42 and 6.
  EXPECT_EQ(u32(b, 4), b.size() - 8) << "RIFF size";
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(b, 16), 16u) << "fmt chunk size";
  EXPECT_EQ(u16(b, 20), 1) << "format: PCM";
  EXPECT_EQ(u16(b, 22), 1) << "channels";
  EXPECT_EQ(u32(b, 24), 48000u) << "sample rate";
  EXPECT_EQ(u32(b, 28), 96000u) << "bytes a second";
  EXPECT_EQ(u16(b, 32), 2) << "bytes a frame";
  EXPECT_EQ(u16(b, 34), 16) << "bits a sample";
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(b, 40), b.size() - 44) << "data size";
  // The condition on i + 1 keeps an odd last byte from being read as half a sample. The cast
  // restores the sign: 0xFFFE becomes -2.
  for (size_t i = 44; i + 1 < b.size(); i += 2) samples.push_back(static_cast<int16_t>(u16(b, i)));
  return samples;
}

TEST(WavWriter, WritesTheHeaderItAnnouncesAndTakesNoMoreThanThat) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The length is announced before any sample is written, and complete() becomes true only when
  // exactly that many have been taken.
  WavWriter wav(f, 48000, 3);
  const int16_t samples[] = {1, -2, 0x1234};
  EXPECT_TRUE(wav.write(samples, 2));
  EXPECT_FALSE(wav.complete());
  EXPECT_TRUE(wav.write(samples + 2, 1));
  EXPECT_TRUE(wav.complete());
  EXPECT_FALSE(wav.write(samples, 1)) << "a fourth sample for a header of three";
  // The refused write also withdraws complete(), although the three announced samples are in the
  // file.
  EXPECT_FALSE(wav.complete());
  std::fflush(f);
  std::rewind(f);
  // The buffer is larger than the 50 bytes expected, 44 of header and 3 x 2 of samples, so
  // anything written beyond them would show in the size.
  std::vector<uint8_t> bytes(100);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(wav_samples(bytes), (std::vector<int16_t>{1, -2, 0x1234}));
  // Offset 48 is the third sample, 44 + 2 x 2, and holds the low byte of 0x1234.
  EXPECT_EQ(bytes[48], 0x34) << "little-endian samples";
}

using marquee::testing::read_bytes;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

// One note of the tune, packed by presentation() into a record of four bytes; pitch and
// articulation share a byte, so each must stay below 16.
struct Note {
  uint8_t octave, pitch, articulation;
  uint16_t length;
};

class RenderWav : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return temp_.path(name); }

  // A presentation that turns the music on at once and plays `notes`.
  std::string presentation(const std::vector<Note>& notes) {
    // Starts from the built-in presentation, so the fields not set below hold valid values.
    auto d = std::make_unique<PresentationData>();
    std::string error;
    EXPECT_TRUE(decode_presentation(builtin_presentation_file(), *d, error)) << error;
    d->show_settings = {0, 0, 0};
    // The count is a single byte, so a list must not have more than 255 notes.
    d->tune.bytes[20] = static_cast<uint8_t>(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      // Records follow the header back to back. The note {3, 10, 3, 480} becomes 03 A3 E0 01, the
      // length low byte first.
      uint8_t* r = d->tune.bytes.data() + Tune::k_header_bytes + 4 * i;
      r[0] = notes[i].octave;
      r[1] = static_cast<uint8_t>(notes[i].pitch << 4 | notes[i].articulation);
      r[2] = static_cast<uint8_t>(notes[i].length);
      r[3] = static_cast<uint8_t>(notes[i].length >> 8);
    }
    const char script[] = "[M,1]The music plays.[END]";
    // Cleared first so that nothing of the built-in text remains behind the shorter script, which
    // is copied without its terminating zero.
    d->scroll_text.fill(0);
    std::memcpy(d->scroll_text.data(), script, sizeof script - 1);
    const std::string file = path("tune.mqp");
    const std::vector<uint8_t> bytes = encode_presentation(*d);
    // The temporary stream is closed at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  TempDir temp_{"wav"};
};

struct LogLine {
  uint64_t t_units;
  hw::SpeakerState state;
};

// Reads three numbers at a time and stops at the first that does not parse. The gate goes through
// an unsigned, because extracting into a uint8_t would read one character instead of a number.
std::vector<LogLine> read_log(const std::string& path) {
  std::vector<LogLine> lines;
  std::ifstream f(path);
  uint64_t t;
  unsigned gate, divisor;
  while (f >> t >> gate >> divisor)
    lines.push_back({t, {static_cast<uint8_t>(gate), static_cast<uint16_t>(divisor)}});
  return lines;
}

TEST_F(RenderWav, TheSoundLinesUpWithTheSpeakerLog) {
  // 440 Hz sounding 7 of 10 ticks, 879 Hz 5 of 10, 33 Hz 4 of 5, a rest.
  const std::string mqp =
      presentation({{3, 10, 3, 480}, {4, 10, 5, 480}, {0, 1, 2, 240}, {0, 0, 0, 96}});
  const uint32_t frames = 300;
  const ToolRun r = tool("render " + mqp + " --frames " + std::to_string(frames) + " --wav " +
                         path("raw.wav") + " --speaker-filter off --speaker-log " + path("log"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<int16_t> pcm = wav_samples(read_bytes(path("raw.wav")));
  // From t = 0 to the last capture, frame 300.
  ASSERT_EQ(pcm.size(), samples_before(hw::retrace_start(frames)));

  // The file is what the synthesis makes of the log, sample for sample.
  const std::vector<LogLine> log = read_log(path("log"));
  ASSERT_GT(log.size(), 10u);
  SpeakerSynth synth(false);
  for (const LogLine& l : log) synth.push(l.t_units, l.state);
  std::vector<int16_t> again(pcm.size());
  ASSERT_EQ(synth.render_until(hw::retrace_start(frames), again.data(), again.size()),
            again.size());
  EXPECT_EQ(test::difference(again, pcm), "");

  // Each sounding span of the log is a loud stretch of the file that starts
  // and ends within a sample of its times.
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].state.gate != 3) continue;
    if (!expected.empty() && expected.back().second == log[i].t_units) continue;
    size_t j = i + 1;
    while (j < log.size() && log[j].state.gate == 3) ++j;
    if (j == log.size()) break;  // still sounding at the end
    expected.emplace_back(log[i].t_units, log[j].t_units);
    i = j;
  }
  std::vector<std::pair<size_t, size_t>> seen;
  for (size_t n = 0; n < pcm.size(); ++n) {
    if (std::abs(pcm[n]) < k_wave_level / 2) continue;
    if (!seen.empty() && n - seen.back().second <= 4)
      seen.back().second = n;
    else
      seen.push_back({n, n});
  }
  ASSERT_GE(seen.size(), expected.size());
  ASSERT_GE(expected.size(), 8u);
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto first = static_cast<int64_t>(samples_before(expected[i].first));
    const auto last = static_cast<int64_t>(samples_before(expected[i].second)) - 1;
    EXPECT_LE(std::abs(static_cast<int64_t>(seen[i].first) - first), 1)
        << "span " << i << " on at t " << expected[i].first << " (sample " << first
        << "), loud from sample " << seen[i].first;
    EXPECT_LE(std::abs(static_cast<int64_t>(seen[i].second) - last), 1)
        << "span " << i << " off at t " << expected[i].second << " (sample " << last
        << "), loud to sample " << seen[i].second;
  }
}

TEST_F(RenderWav, ANoteOfFourHundredFortyHertzPeaksThere) {
  // One note that holds for 255 ticks, through the speaker filter.
  const std::string mqp = presentation({{3, 10, 0, 12287}});
  const ToolRun r = tool("render " + mqp + " --frames 210 --wav " + path("a.wav"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<int16_t> pcm = wav_samples(read_bytes(path("a.wav")));
  const size_t n = 65536, from = samples_before(hw::k_units_per_second / 5);
  ASSERT_GE(pcm.size(), from + n);
  const std::vector<double> m = test::magnitude_spectrum(pcm.data() + from, n);
  size_t peak = 1;
  for (size_t b = 1; b + 1 < m.size(); ++b)
    if (m[b] > m[peak]) peak = b;
  // Between bins by the parabola through the peak and its neighbours.
  const double a = std::log(m[peak - 1]), b = std::log(m[peak]), c = std::log(m[peak + 1]);
  const double bin = static_cast<double>(peak) + 0.5 * (a - c) / (a - 2 * b + c);
  const double freq_hz = bin * k_sample_rate_hz / static_cast<double>(n);
  EXPECT_NEAR(freq_hz, 440.0, 1.0);
  RecordProperty("peak_hz", std::to_string(freq_hz));

  // The start is silent up to the first tick's sample, less the step's
  // lead, and exactly zero.
  for (size_t i = 0; i + 8 < samples_before(hw::k_units_per_tick); ++i)
    ASSERT_EQ(pcm[i], 0) << "sample " << i;
}

TEST_F(RenderWav, UsageErrorsExitTwoAndWriteNothing) {
  // The filter option is refused without a WAV to apply it to. In the last row even one 16-bit
  // sample a frame would make 8 GB, more than the 32-bit sizes of a WAV header can state.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"render --frames 10 --speaker-filter on", "--wav"},
      {"render --frames 10 --wav " + path("w") + " --speaker-filter loud", "'on' or 'off'"},
      {"render --frames 10 --wav " + path("w") + " --speaker-filter", "needs a value"},
      {"render --frames 10 --wav", "needs a value"},
      {"render --frames 4000000000 --wav " + path("w"), "WAV"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(refuses(c.args, c.says));
    // Checked after each case, so that a file left behind is blamed on the command that wrote it.
    EXPECT_EQ(temp_.entries(), 0u) << c.args;
  }
}

TEST_F(RenderWav, AWavThatCannotBeWrittenLeavesNoOtherOutput) {
  // The log's own path is writable, so its absence afterwards shows that the failed WAV keeps the
  // log from being left as well.
  const ToolRun r = tool("render --frames 20 --speaker-log " + path("log") + " --wav " +
                         path("no/such/dir/a.wav"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("a.wav"), std::string::npos) << r.output;
  EXPECT_EQ(temp_.entries(), 0u);
}

}  // namespace
}  // namespace marquee::audio
