// The tune player's timing as the speaker log shows it: whole shows run
// headless with a small tune and a script of music commands.
//
// The expected spans are worked out by hand from the player's rules. Timer
// tick n falls at t = 16 * 65536 * n and the tick handler's speaker changes
// are logged at that t. The script's first glyph (and any commands before
// it) is read in frame 3, between R(2) and R(3), before tick 1; at the
// standard step of 4 pixels a glyph follows every second frame, so a
// command with c characters before it runs in frame 3 + 2c. Each case
// names the tick after which its commands fall, and the test checks that
// too, so a change in the show's pacing shows up as such.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/headless/headless.h"

namespace marquee {
namespace {

constexpr uint64_t k_tick = hw::k_units_per_tick;

struct Note {
  uint8_t octave;
  uint8_t pitch;  // 0 and 13..15 rest
  uint8_t articulation;
  uint16_t length;
};

// A music command with the number of script characters shown before it
// since the previous one, and the tick after which it runs.
struct Command {
  int chars_before;
  const char* text;
  int after_tick;
};

// The speaker sounding from the start tick to the end tick with a divisor.
// An end below 0 means "silenced by command -end - 1, at once".
struct Span {
  int start_tick;
  int end_tick;
  uint16_t divisor;
};
constexpr int at_command(int i) { return -1 - i; }

struct TimingCase {
  const char* name;
  std::vector<Note> notes;
  std::vector<Command> commands;
  int horizon_tick;  // spans starting up to this tick are compared
  std::vector<Span> spans;
  int note_count = -1;  // the header's note_count; -1: notes.size()
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

// Divisors of the notes used below: 1,193,180 / frequency.
constexpr uint16_t k_a3 = 2711;   // octave 3 pitch 10: 440 Hz
constexpr uint16_t k_c0 = 36156;  // octave 0 pitch 1: 33 Hz
constexpr uint16_t k_b8 = 75;     // octave 8 pitch 12: 15,803 Hz
constexpr uint16_t k_a4 = 1357;   // octave 4 pitch 10: 879 Hz
constexpr uint16_t k_a8 = 84;     // octave 8 pitch 10: 14,079 Hz
constexpr uint16_t k_c3 = 4554;   // octave 3 pitch 1: 262 Hz
constexpr uint16_t k_c4 = 2281;   // octave 4 pitch 1: 523 Hz
constexpr uint16_t k_e2 = 7231;   // octave 2 pitch 5: 165 Hz

// Two notes of 10 ticks that sound throughout: note 0 from tick 1 to 11,
// note 1 from 11 to 21, and so on.
const std::vector<Note> k_two_notes = {{3, 10, 0, 480}, {4, 10, 0, 480}};

std::vector<TimingCase> timing_cases() {
  std::vector<TimingCase> cases = {
      {"LengthsAndTheLoopBackWithoutAPause",
       // 47 and 48 last one tick, 480 ten, 12,287 255; after the last note
       // note 0 follows in the same tick step.
       {{3, 10, 0, 47}, {0, 1, 0, 48}, {8, 12, 0, 480}, {4, 10, 0, 12287}},
       {{0, "[M,1]", 0}},
       269,
       {{1, 2, k_a3},
        {2, 3, k_c0},
        {3, 13, k_b8},
        {13, 268, k_a4},
        {268, 269, k_a3},
        {269, 270, k_c0}}},
      {"SoundingPartByArticulation",
       // 480 with articulation 3: 10 ticks sounding 7. Articulation 10:
       // one tick of 10. 96 with articulation 9: 2 * 1 / 10 = 0, still one
       // tick. Articulation 0 sounds throughout.
       {{3, 10, 3, 480}, {3, 1, 10, 480}, {2, 5, 9, 96}, {4, 1, 0, 96}},
       {{0, "[M,1]", 0}},
       32,
       {{1, 8, k_a3}, {11, 12, k_c3}, {21, 22, k_e2}, {23, 25, k_c4}, {25, 32, k_a3}}},
      {"RestsWhateverTheirOtherFields",
       // Pitch 0 (with octave 12 and articulation 15 ignored) for 3 ticks,
       // pitches 13, 14, 15 for one tick each (lengths 47, 48, 0).
       {{3, 10, 0, 96},
        {12, 0, 15, 144},
        {0, 13, 0, 47},
        {0, 14, 0, 48},
        {9, 15, 12, 0},
        {3, 1, 0, 48}},
       {{0, "[M,1]", 0}},
       12,
       {{1, 3, k_a3}, {9, 10, k_c3}, {10, 12, k_a3}}},
      {"OneNoteRepeatsForEver",
       {{3, 10, 3, 480}},
       {{0, "[M,1]", 0}},
       31,
       {{1, 8, k_a3}, {11, 18, k_a3}, {21, 28, k_a3}, {31, 38, k_a3}}},
      {"OutOfRangeFieldsAreHeldAtTheirLimits",
       // Octave 9 plays as 8, articulation 11 as 10 (one tick), length
       // 12,288 as 255 ticks; octave 255, articulation 15 and length
       // 65,535 likewise.
       {{9, 10, 11, 12288}, {255, 12, 15, 65535}},
       {{0, "[M,1]", 0}},
       511,
       {{1, 2, k_a8}, {256, 257, k_b8}, {511, 512, k_a8}}},
      {"EmptyTuneStaysSilent", {}, {{0, "[M,1]", 0}}, 30, {}},
      {"BackToStartFromTheInitialState",
       {{3, 10, 3, 480}},
       {{0, "[M,2]", 0}},
       11,
       {{1, 8, k_a3}, {11, 18, k_a3}}},
  };

  // Off in the middle of note 0, on again later: the speaker goes silent at
  // the next tick (5); the counters stand still from tick 5 to 8 (ticks 2,
  // 3, 4 counted 3 of note 0's 10), the rest of the note stays silent, and
  // note 1 starts when its time is up: tick 15.
  const struct {
    const char* name;
    const char* off;
    const char* on;
  } off_on[] = {{"OffThenOnMidNote", "[M,0]", "[M,1]"},
                {"OffThenOnMidNote256And3", "[M,256]", "[M,3]"},
                {"OffThenOnMidNote512And255", "[M,512]", "[M,255]"}};
  for (const auto& v : off_on)
    cases.push_back({v.name,
                     k_two_notes,
                     {{0, "[M,1]", 0}, {8, v.off, 4}, {7, v.on, 8}},
                     25,
                     {{1, 5, k_a3}, {15, 25, k_a4}, {25, 35, k_a3}}});

  // Back to the start in the middle of note 1 (after tick 13): silent at
  // once; note 1's time is up at tick 21, where note 0 starts.
  const struct {
    const char* name;
    const char* back;
  } back_to_start[] = {{"BackToStartMidNote", "[M,2]"}, {"BackToStartMidNote258", "[M,258]"}};
  for (const auto& v : back_to_start)
    cases.push_back({v.name,
                     k_two_notes,
                     {{0, "[M,1]", 0}, {25, v.back, 13}},
                     31,
                     {{1, 11, k_a3}, {11, at_command(1), k_a4}, {21, 31, k_a3}, {31, 41, k_a4}}});

  // Back to the start while the music is off: the counters resume where
  // they stopped (3 ticks of note 0 counted) and note 0, not note 1,
  // follows at tick 15.
  cases.push_back({"BackToStartWhileOff",
                   k_two_notes,
                   {{0, "[M,1]", 0}, {8, "[M,0]", 4}, {7, "[M,2]", 8}},
                   25,
                   {{1, 5, k_a3}, {15, 25, k_a3}, {25, 35, k_a4}}});

  // A note count past the note area plays the 2,491 notes it holds: note 0,
  // 2,489 one-tick rests (all-zero records), note 2,490, then note 0.
  TimingCase wide{"NoteCountPastTheAreaPlaysTheArea",
                  {},
                  {{0, "[M,1]", 0}},
                  2492,
                  {{1, 2, k_a3}, {2491, 2492, k_a4}, {2492, 2493, k_a3}},
                  65535};
  wide.notes.assign(Tune::k_max_notes, Note{0, 0, 0, 0});
  wide.notes.front() = {3, 10, 0, 47};
  wide.notes.back() = {4, 10, 0, 47};
  cases.push_back(wide);
  return cases;
}

// The frame range in which each command of the script was read.
class ScriptProbe : public headless::FrameConsumer {
 public:
  explicit ScriptProbe(const PresentationData& d) : data_(d) {}
  void on_frame(const hw::Machine&, const hw::Frame&) override {
    read_index.push_back(data_.read_index);  // entry 0 is frame 1
  }
  std::vector<int16_t> read_index;

 private:
  const PresentationData& data_;
};

struct SeenSpan {
  uint64_t start_units;
  uint64_t end_units;  // UINT64_MAX while still sounding at the end
  uint16_t divisor;
};

std::vector<SeenSpan> sounding_spans(const std::vector<headless::SpeakerEvent>& events) {
  std::vector<SeenSpan> spans;
  bool on = false;
  for (const headless::SpeakerEvent& e : events) {
    const bool now_on = e.state.gate == 3;
    if (on && (!now_on || e.state.divisor != spans.back().divisor)) {
      spans.back().end_units = e.t_units;
      on = false;
    }
    if (now_on && !on) {
      spans.push_back({e.t_units, UINT64_MAX, e.state.divisor});
      on = true;
    }
  }
  return spans;
}

std::string ticks(uint64_t t) {
  if (t == UINT64_MAX) return "(still on)";
  std::ostringstream s;
  if (t % k_tick == 0)
    s << "tick " << t / k_tick;
  else
    s << "t " << t << " (tick " << static_cast<double>(t) / k_tick << ")";
  return s.str();
}

std::unique_ptr<PresentationData> presentation(const TimingCase& c,
                                               std::vector<size_t>& command_ends) {
  auto d = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(builtin_presentation_file(), *d, error)) << error;
  // Nothing but the scroll text and the tune: no start-up effect, the
  // picture at once, no palette cycling (whose interrupts-off sections
  // would hold ticks back by a few units).
  d->show_settings = {0, 0, 0};
  d->cycle_slots.mode.fill(2);
  auto& tune = d->tune.bytes;
  const auto count = static_cast<uint16_t>(c.note_count >= 0 ? c.note_count : c.notes.size());
  tune[20] = static_cast<uint8_t>(count);
  tune[21] = static_cast<uint8_t>(count >> 8);
  for (size_t i = 0; i < c.notes.size(); ++i) {
    uint8_t* r = tune.data() + Tune::k_header_bytes + 4 * i;
    const Note& n = c.notes[i];
    r[0] = n.octave;
    r[1] = static_cast<uint8_t>(n.pitch << 4 | n.articulation);
    r[2] = static_cast<uint8_t>(n.length);
    r[3] = static_cast<uint8_t>(n.length >> 8);
  }
  std::string script;
  for (const Command& cmd : c.commands) {
    script.append(static_cast<size_t>(cmd.chars_before), 'x');
    script += cmd.text;
    command_ends.push_back(script.size());
  }
  // Enough text that the script does not start over within the run.
  script.append(5200, 'x');
  script += "[END]";
  d->scroll_text.fill(0);
  std::memcpy(d->scroll_text.data(), script.data(), script.size());
  return d;
}

class TuneTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TuneTiming, SpeakerLogFollowsTheTicks) {
  const TimingCase& c = GetParam();
  std::vector<size_t> command_ends;
  auto d = presentation(c, command_ends);
  ScriptProbe probe(*d);
  headless::HeadlessOptions options;
  // Ten ticks past the horizon, so that the spans starting by then end.
  const uint64_t last_t = (c.horizon_tick + 10) * k_tick;
  options.frames = static_cast<uint32_t>(last_t * 70 / hw::k_units_per_second + 1);
  options.consumers = {&probe};
  const headless::HeadlessResult r = headless::run_headless(*d, options);
  ASSERT_EQ(r.last_frame, *options.frames) << "the show stopped early";

  // When each command ran: between the capture before the one that first
  // saw its closing bracket read, and that capture.
  std::vector<std::pair<uint64_t, uint64_t>> command_at;
  for (size_t i = 0; i < c.commands.size(); ++i) {
    size_t k = 0;
    while (k < probe.read_index.size() &&
           probe.read_index[k] < static_cast<int>(command_ends[i]) - 1)
      ++k;
    ASSERT_LT(k, probe.read_index.size()) << "command " << i << " never ran";
    const uint32_t frame = static_cast<uint32_t>(k + 1);
    const uint64_t from = hw::retrace_start(frame - 1), to = hw::retrace_start(frame);
    const uint64_t n = static_cast<uint64_t>(c.commands[i].after_tick);
    EXPECT_TRUE(from > n * k_tick && to < (n + 1) * k_tick)
        << "command " << i << " " << c.commands[i].text << " ran in frame " << frame << ", between "
        << ticks(from) << " and " << ticks(to) << ", not between ticks " << n << " and " << n + 1;
    command_at.emplace_back(from, to);
  }

  std::vector<SeenSpan> seen = sounding_spans(r.speaker_events);
  while (!seen.empty() && seen.back().start_units > static_cast<uint64_t>(c.horizon_tick) * k_tick)
    seen.pop_back();
  std::ostringstream listing;
  for (const SeenSpan& s : seen)
    listing << "  " << ticks(s.start_units) << " to " << ticks(s.end_units) << ", divisor "
            << s.divisor << "\n";
  ASSERT_EQ(seen.size(), c.spans.size()) << "sounding spans seen:\n" << listing.str();
  for (size_t i = 0; i < seen.size(); ++i) {
    const Span& e = c.spans[i];
    const SeenSpan& s = seen[i];
    EXPECT_EQ(s.start_units, e.start_tick * k_tick)
        << "span " << i << " starts at " << ticks(s.start_units) << ", expected tick "
        << e.start_tick;
    if (e.end_tick >= 0) {
      EXPECT_EQ(s.end_units, e.end_tick * k_tick)
          << "span " << i << " ends at " << ticks(s.end_units) << ", expected tick " << e.end_tick;
    } else {
      const auto [from, to] = command_at[static_cast<size_t>(-1 - e.end_tick)];
      EXPECT_TRUE(s.end_units > from && s.end_units <= to && s.end_units % k_tick != 0)
          << "span " << i << " ends at " << ticks(s.end_units)
          << ", expected at once, while command " << -1 - e.end_tick << " runs between "
          << ticks(from) << " and " << ticks(to);
    }
    EXPECT_EQ(s.divisor, e.divisor) << "span " << i << " from " << ticks(s.start_units);
  }
  if (c.spans.empty()) {
    EXPECT_EQ(r.speaker_events.size(), 1u) << "an empty tune changed the speaker:\n"
                                           << headless::format_speaker_log(r.speaker_events);
    EXPECT_EQ(d->tune_state.note_index, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TuneTiming, ::testing::ValuesIn(timing_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace marquee
