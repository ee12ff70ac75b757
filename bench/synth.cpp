// Speaker synthesis speed: seconds of sound made per second of one core.
// The "realtime" counter is that ratio; the goal is 500 or more.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/speaker_synth.h"
#include "hw/machine.h"
#include "hw/operations.h"
#include "tune/tune.h"

namespace marquee::audio {
namespace {

struct Change {
  uint64_t t_units;
  hw::SpeakerState state;
};

constexpr uint64_t k_tick = hw::k_units_per_tick;
constexpr uint64_t k_seconds = 60;

// A minute of a tune as the player plays it: notes of 10 ticks sounding 7,
// climbing through every semitone of octaves 0 to 8 and starting over.
std::vector<Change> tune_minute() {
  std::vector<Change> changes = {{0, {0, 0}}};
  for (uint64_t n = 0; (10 * n + 1) * k_tick < k_seconds * hw::k_units_per_second; ++n) {
    const auto octave = static_cast<uint8_t>(n / 12 % 9), semitone = static_cast<uint8_t>(n % 12);
    const uint16_t divisor = hw::speaker_divisor(note_frequency_hz(octave, semitone));
    const uint64_t on = (10 * n + 1) * k_tick;
    changes.push_back({on, {0, divisor}});
    changes.push_back({on, {3, divisor}});
    changes.push_back({on + 7 * k_tick, {0, divisor}});
  }
  return changes;
}

// The highest note the player reaches, held: the most edges a second.
std::vector<Change> highest_note_minute() { return {{0, {0, 75}}, {0, {3, 75}}}; }

// Nothing but silence.
std::vector<Change> silent_minute() { return {{0, {0, 0}}}; }

void run(benchmark::State& state, const std::vector<Change>& changes) {
  const bool filter = state.range(0) != 0;
  const uint64_t end = k_seconds * hw::k_units_per_second;
  std::vector<int16_t> block(4096);
  uint64_t samples = 0;
  for (auto _ : state) {
    SpeakerSynth synth(filter);
    for (const Change& c : changes) synth.push(c.t_units, c.state);
    std::size_t n;
    while ((n = synth.render_until(end, block.data(), block.size())) > 0) {
      benchmark::DoNotOptimize(block.data());
      samples += n;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / k_sample_rate_hz,
                                                  benchmark::Counter::kIsRate);
}

void BM_SynthTune(benchmark::State& state) { run(state, tune_minute()); }
void BM_SynthHighestNote(benchmark::State& state) { run(state, highest_note_minute()); }
void BM_SynthSilence(benchmark::State& state) { run(state, silent_minute()); }

BENCHMARK(BM_SynthTune)->Arg(1)->Arg(0)->ArgNames({"filter"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthHighestNote)->Arg(1)->Arg(0)->ArgNames({"filter"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthSilence)->Arg(1)->ArgNames({"filter"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee::audio
