// The speaker synthesis on its own: changes pushed by hand, samples out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "hw/machine.h"
#include "hw/operations.h"
#include "sound_helpers.h"
#include "tune/tune.h"

namespace marquee::audio {
namespace {

using test::decibels;

constexpr uint64_t k_second = hw::k_units_per_second;
constexpr int k_level = k_wave_level;

struct Change {
  uint64_t t_units;
  uint8_t gate;
  uint16_t divisor;
};

std::vector<int16_t> render(const std::vector<Change>& changes, uint64_t end_units, bool filter) {
  SpeakerSynth synth(filter);
  for (const Change& c : changes) synth.push(c.t_units, {c.gate, c.divisor});
  std::vector<int16_t> out(samples_before(end_units));
  EXPECT_EQ(synth.render_until(end_units, out.data(), out.size()), out.size());
  return out;
}

// A note from t_on to t_off as the player sets it: divisor, then the gate.
std::vector<Change> note(uint64_t t_on, uint64_t t_off, uint16_t divisor) {
  return {{t_on, 0, divisor}, {t_on, 3, divisor}, {t_off, 0, divisor}};
}

// The strongest component of the band that is not a harmonic of f0 (nor
// DC), relative to the fundamental, in dB.
double worst_alias_db(const int16_t* samples, std::size_t n, double f0) {
  const std::vector<double> m = test::magnitude_spectrum(samples, n);
  const double bin_hz = double{k_sample_rate_hz} / static_cast<double>(n);
  const auto near = [&](std::size_t bin, double f) {
    return std::abs(static_cast<double>(bin) * bin_hz - f) < 6 * bin_hz;
  };
  double fundamental = 0;
  for (std::size_t b = 0; b < m.size(); ++b)
    if (near(b, f0)) fundamental = std::max(fundamental, m[b]);
  double worst = 0;
  for (std::size_t b = 0; b < m.size(); ++b) {
    bool harmonic = near(b, 0);
    for (double h = f0; h < k_sample_rate_hz / 2 + 6 * bin_hz && !harmonic; h += f0)
      harmonic = near(b, h);
    if (!harmonic) worst = std::max(worst, m[b]);
  }
  return decibels(worst / fundamental);
}

constexpr std::size_t k_fft = 16384;

TEST(SpeakerSynth, NotesUpToEightKilohertzHaveNoAliasWithin40Db) {
  const uint64_t start = k_second / 100;
  const auto skip = samples_before(k_second / 10);
  double worst_seen = -1000;
  int notes = 0;
  for (uint8_t octave = 0; octave <= 8; ++octave) {
    for (uint8_t semitone = 0; semitone < 12; ++semitone) {
      const uint16_t f = note_frequency_hz(octave, semitone);
      if (f > 8000) continue;
      const uint16_t divisor = hw::speaker_divisor(f);
      const double f0 = double{hw::k_timer_hz} / divisor;
      const auto pcm = render(note(start, k_second, divisor), k_second / 2, false);
      const double db = worst_alias_db(pcm.data() + skip, k_fft, f0);
      EXPECT_LT(db, -40) << "octave " << int{octave} << " semitone " << int{semitone} << ", " << f0
                         << " Hz: a component not of the note " << -db << " dB under it";
      worst_seen = std::max(worst_seen, db);
      ++notes;
    }
  }
  EXPECT_EQ(notes, 96);
  RecordProperty("worst_alias_db", std::to_string(worst_seen));

  // The same measurement finds the folding of a square wave that is
  // simply sampled, so the figures above mean something.
  const uint16_t divisor = hw::speaker_divisor(7040);
  const uint64_t half = 16 * static_cast<uint64_t>(divisor / 2);
  std::vector<int16_t> naive(k_fft);
  for (std::size_t n = 0; n < naive.size(); ++n)
    naive[n] = static_cast<int16_t>(
        ((n * k_sample_units_num / k_sample_units_den) / half) % 2 ? -k_level : k_level);
  EXPECT_GT(worst_alias_db(naive.data(), naive.size(), double{hw::k_timer_hz} / divisor), -40);
}

TEST(SpeakerSynth, TheSmallSpeakerFilterCutsBassAndTreble) {
  // The fundamental of a square wave with and without the filter: a
  // second-order Butterworth high-pass at 120 Hz and low-pass at 4.5 kHz,
  // at half the gain (-6.02 dB).
  const struct {
    uint16_t divisor;
    double low_db, high_db;
  } cases[] = {
      {36156, -30, -20},     // 33 Hz: (33/120)^2 is -22 dB
      {9943, -9.53, -8.53},  // 120 Hz: -3 dB
      {1193, -6.5, -5.5},    // 1 kHz: flat
      {265, -9.53, -8.53},   // 4.5 kHz: -3 dB
      {75, -60, -26},        // 15.8 kHz: (4.5/15.8)^2 is -22 dB, and less
  };
  const uint64_t start = k_second / 100;
  const std::size_t skip = samples_before(k_second / 5), n = 32768;
  for (const auto& c : cases) {
    const double f0 = double{hw::k_timer_hz} / c.divisor;
    const auto raw = render(note(start, k_second, c.divisor), k_second, false);
    const auto filtered = render(note(start, k_second, c.divisor), k_second, true);
    const double db = decibels(test::magnitude_at(filtered.data() + skip, n, f0, k_sample_rate_hz) /
                               test::magnitude_at(raw.data() + skip, n, f0, k_sample_rate_hz));
    EXPECT_GE(db, c.low_db) << f0 << " Hz";
    EXPECT_LE(db, c.high_db) << f0 << " Hz";
  }
}

// First and last sample of each stretch of sound (|x| at least half the
// level, dips at the wave's own edges bridged), as sample indices.
std::vector<std::pair<std::size_t, std::size_t>> loud_spans(const std::vector<int16_t>& pcm) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    if (std::abs(pcm[i]) < k_level / 2) continue;
    if (!spans.empty() && i - spans.back().second <= 4)
      spans.back().second = i;
    else
      spans.push_back({i, i});
  }
  return spans;
}

TEST(SpeakerSynth, SoundStartsAndEndsOnTheSampleOfItsChange) {
  // Gate changes at every position within a sample: the first loud sample
  // is the first that starts at or after the change on, the last is the
  // last that starts before the change off.
  for (uint64_t offset = 0; offset < 398; offset += 37) {
    const uint64_t on = 1000 * k_sample_units_num / k_sample_units_den + offset;
    const uint64_t off = on + k_second / 20 + 3 * offset;
    for (uint16_t divisor : {uint16_t{2711}, uint16_t{36156}, uint16_t{271}}) {
      const auto pcm = render(note(on, off, divisor), off + k_second / 10, false);
      const auto spans = loud_spans(pcm);
      ASSERT_EQ(spans.size(), 1u) << "divisor " << divisor << " on at t " << on;
      const auto first = static_cast<int64_t>(samples_before(on));
      const auto last = static_cast<int64_t>(samples_before(off)) - 1;
      EXPECT_LE(std::abs(static_cast<int64_t>(spans[0].first) - first), 1)
          << "divisor " << divisor << ": on at t " << on << ", sample " << first << ", loud from "
          << spans[0].first;
      EXPECT_LE(std::abs(static_cast<int64_t>(spans[0].second) - last), 1)
          << "divisor " << divisor << ": off at t " << off << ", sample " << last << ", loud to "
          << spans[0].second;
    }
  }
}

TEST(SpeakerSynth, SilenceIsExactZero) {
  // Ten notes with gaps, then a long rest. Without the filter the sound
  // stops at the edge of the band-limited step; with it, once the cone has
  // come to rest, well within 100 ms.
  std::vector<Change> changes = {{0, 0, 0}};
  std::vector<std::pair<uint64_t, uint64_t>> notes;
  for (int i = 0; i < 10; ++i) {
    const uint64_t on = k_second / 7 * static_cast<uint64_t>(i) + 12345, off = on + k_second / 20;
    const uint16_t divisor = static_cast<uint16_t>(36156 >> (i % 9));  // 33 Hz to 8.4 kHz
    for (const Change& c : note(on, off, divisor)) changes.push_back(c);
    notes.emplace_back(on, off);
  }
  const uint64_t end = 3 * k_second;
  for (bool filter : {false, true}) {
    const auto pcm = render(changes, end, filter);
    const uint64_t settle = filter ? k_second / 10 : 8 * k_sample_units_num / k_sample_units_den;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const std::size_t from = samples_before(notes[i].second + settle);
      const std::size_t to =
          i + 1 < notes.size() ? samples_before(notes[i + 1].first) - 8 : pcm.size();
      for (std::size_t n = from; n < to; ++n)
        ASSERT_EQ(pcm[n], 0) << (filter ? "filtered" : "raw") << ": sample " << n << " after note "
                             << i;
    }
    for (std::size_t n = 0; n + 8 < samples_before(notes[0].first); ++n)
      ASSERT_EQ(pcm[n], 0) << "sample " << n << " before the first note";
  }
}

TEST(SpeakerSynth, TheWaveStartsWhereChannelTwoIs) {
  // Divisor 2712: halves of 1356 clocks, 21,696 units. Channel 2 starts
  // its count, output high, when gate bit 0 goes up or a count is loaded;
  // with bit 1 alone down it keeps counting unheard.
  constexpr uint64_t half = 16 * 1356;
  constexpr uint64_t t0 = k_second / 10;
  const struct {
    const char* what;
    std::vector<Change> changes;
    uint64_t heard_from;
    bool starts_high;
    uint64_t next_edge;
  } cases[] = {
      {"gate 0 to 3: from the start of a high half",
       {{0, 0, 2712}, {t0, 3, 2712}},
       t0,
       true,
       t0 + half},
      {"gate 1 then 3 a half and a quarter later: in the low half",
       {{0, 0, 2712}, {t0, 1, 2712}, {t0 + half + half / 2, 3, 2712}},
       t0 + half + half / 2,
       false,
       t0 + 2 * half},
      {"gate 2 to 3: bit 0 restarts the count", {{0, 2, 2712}, {t0, 3, 2712}}, t0, true, t0 + half},
      {"a new count while sounding restarts high",
       {{0, 0, 2712}, {t0 - half / 2, 3, 2712}, {t0, 3, 2700}},
       t0 - half / 2,
       true,
       t0 + 16 * 1350},
  };
  for (const auto& c : cases) {
    const auto pcm = render(c.changes, t0 + 4 * half, false);
    const std::size_t first = samples_before(c.heard_from) + 1;
    ASSERT_GT(std::abs(pcm[first]), k_level / 2) << c.what;
    EXPECT_EQ(pcm[first] > 0, c.starts_high)
        << c.what << ": sample " << first << " is " << pcm[first];
    // The next change of sign is the next edge of channel 2.
    std::size_t flip = first;
    while (flip < pcm.size() && (pcm[flip] > 0) == (pcm[first] > 0)) ++flip;
    EXPECT_LE(
        std::abs(static_cast<int64_t>(flip) - static_cast<int64_t>(samples_before(c.next_edge))), 1)
        << c.what << ": sign changes at sample " << flip << ", the edge is at t " << c.next_edge;
  }
}

TEST(SpeakerSynth, CountsOutsideTheBandAreDefined) {
  // Count 0 is 65,536 clocks: 18.2 Hz, one edge every 32,768 clocks.
  {
    const auto pcm = render({{0, 3, 0}}, k_second, false);
    int flips = 0;
    for (std::size_t n = 8; n < pcm.size(); ++n) flips += (pcm[n] > 0) != (pcm[n - 1] > 0);
    EXPECT_EQ(flips, 36) << "edges in one second at count 0";
  }
  // Counts under 50 sound above 24 kHz: only their mean is left, 1/N of
  // the level for an odd N, nothing for an even one.
  const struct {
    uint16_t divisor;
    int16_t level;
  } cases[] = {{1, k_level}, {2, 0}, {3, k_level / 3}, {49, k_level / 49}, {48, 0}};
  for (const auto& c : cases) {
    const auto pcm = render({{0, 3, c.divisor}, {k_second / 2, 0, c.divisor}}, k_second, false);
    EXPECT_EQ(pcm[samples_before(k_second / 4)], c.level) << "count " << c.divisor;
    EXPECT_EQ(pcm.back(), 0) << "count " << c.divisor;
    const auto filtered = render({{0, 3, c.divisor}, {k_second / 2, 0, c.divisor}}, k_second, true);
    EXPECT_EQ(filtered.back(), 0) << "count " << c.divisor << " filtered";
  }
}

TEST(SpeakerSynth, HowTheCallsAreCutDoesNotChangeTheSamples) {
  // 400 short notes, 1,200 changes: plenty of them near the ends of calls.
  std::vector<Change> changes;
  for (int i = 0; i < 400; ++i) {
    const uint64_t on =
        k_second / 400 * static_cast<uint64_t>(i) + 777 * static_cast<uint64_t>(i % 50);
    for (const Change& c : note(on, on + k_second / 900, static_cast<uint16_t>(75 + 97 * i)))
      changes.push_back(c);
  }
  const uint64_t end = k_second + 5;
  for (bool filter : {false, true}) {
    const auto whole = render(changes, end, filter);
    // Pushed all at once, or each only just in time: k_lookahead_units
    // before the samples that reach it are asked for, as a real-time host
    // that renders a little behind its clock does.
    for (bool just_in_time : {false, true}) {
      SpeakerSynth synth(filter);
      std::size_t pushed = 0;
      auto push_before = [&](uint64_t t) {
        for (; pushed < changes.size() && changes[pushed].t_units < t; ++pushed)
          synth.push(changes[pushed].t_units, {changes[pushed].gate, changes[pushed].divisor});
      };
      if (!just_in_time) push_before(UINT64_MAX);
      std::vector<int16_t> cut(whole.size());
      std::size_t done = 0;
      uint32_t r = 12345;
      while (done < cut.size()) {
        r = r * 1103515245 + 12345;
        const std::size_t ask = std::min<std::size_t>(1 + (r >> 16) % 700, cut.size() - done);
        // Sometimes a target time inside the block asked for, sometimes the end.
        const uint64_t until = (r & 1) ? sample_start_units(done + ask / 2) + 1 : end;
        push_before(std::min(until, sample_start_units(done + ask)) + k_lookahead_units);
        done += synth.render_until(until, cut.data() + done, ask);
      }
      EXPECT_EQ(test::difference(whole, cut), "")
          << (filter ? "filtered" : "raw") << (just_in_time ? ", just in time" : "");
      EXPECT_EQ(synth.render_until(end, cut.data(), cut.size()), 0u) << "nothing is written twice";
    }
  }
}

TEST(SpeakerSynth, LateAndDisorderedChangesStillEndInSilence) {
  // A real-time host may push a change after the samples it falls in are
  // written, or out of order: the change is heard late, and the level
  // still comes back to exact zero.
  for (bool filter : {false, true}) {
    SpeakerSynth synth(filter);
    std::vector<int16_t> out(samples_before(k_second));
    std::size_t done = 0;
    synth.push(0, {3, 2711});
    done += synth.render_until(k_second / 4, out.data(), out.size());
    synth.push(k_second / 8, {0, 2711});   // late
    synth.push(k_second / 16, {3, 1000});  // before the last one pushed
    synth.push(k_second / 16, {0, 1000});
    done += synth.render_until(k_second, out.data() + done, out.size() - done);
    ASSERT_EQ(done, out.size());
    EXPECT_NE(out[samples_before(k_second / 4) - 1], 0);
    EXPECT_EQ(out.back(), 0) << (filter ? "filtered" : "raw");
  }
}

TEST(SpeakerSynth, AnyStreamOfChangesEndsInSilence) {
  // Thousands of changes, many at one moment, gates and counts of every
  // kind, tiny counts among them: the level sums stay in range (the
  // sanitizer build checks every sum) and come back to exact zero.
  for (bool filter : {false, true}) {
    SpeakerSynth synth(filter);
    uint32_t r = 99;
    auto next = [&r] { return r = r * 1664525 + 1013904223; };
    uint64_t t = 0;
    for (int i = 0; i < 20000; ++i) {
      t += (next() >> 8) % 3 == 0 ? 0 : (next() >> 8) % 2000;
      const auto gate = static_cast<uint8_t>((next() >> 12) & 3);
      const auto divisor =
          static_cast<uint16_t>((next() >> 8) % 4 == 0 ? (next() >> 10) % 60 : next() >> 16);
      synth.push(t, {gate, divisor});
    }
    synth.push(t + 1, {0, 0});
    const uint64_t end = t + k_second / 5;
    std::vector<int16_t> out(samples_before(end));
    ASSERT_EQ(synth.render_until(end, out.data(), out.size()), out.size());
    for (std::size_t n = samples_before(t + k_second / 10); n < out.size(); ++n)
      ASSERT_EQ(out[n], 0) << (filter ? "filtered" : "raw") << ": sample " << n;
  }
}

TEST(SpeakerSynth, GateChangesDoNotClickBeyondTheWave) {
  // With the filter, a note's start and end are no louder than the cone's
  // own first swing from rest: that overshoots the steady swing by about an
  // eighth (the first edge meets a cone at rest, not one still coming back
  // from the last swing), and the cone comes back to rest after the last.
  for (uint16_t divisor : {uint16_t{9108}, uint16_t{2711}, uint16_t{1357}}) {
    const uint64_t on = k_second / 10, off = on + k_second / 2;
    const auto pcm = render(note(on, off, divisor), off + k_second / 5, true);
    auto peak = [&](uint64_t from, uint64_t to) {
      int m = 0;
      for (std::size_t n = samples_before(from); n < samples_before(to); ++n)
        m = std::max(m, std::abs(int{pcm[n]}));
      return m;
    };
    const int steady = peak(on + k_second / 10, off - k_second / 100);
    EXPECT_LE(peak(on, on + k_second / 50), steady * 5 / 4) << "start of divisor " << divisor;
    EXPECT_LE(peak(off, off + k_second / 5), steady) << "end of divisor " << divisor;
    // Peaks near -12 dBFS (8,231): from -16 to -10 dBFS.
    EXPECT_GT(steady, 5188) << "divisor " << divisor;
    EXPECT_LT(steady, 10362) << "divisor " << divisor;
  }
}

}  // namespace
}  // namespace marquee::audio
