// The text sources' share of building a show folder: reading and writing
// the built-in script, font bank and gradients, and a PLAY tune that fills
// most of the note area. Together they should take well under a
// millisecond, a small part of a build's 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "authoring/text/text_formats.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"

namespace marquee::authoring {
namespace {

const PresentationData& builtin() {
  static const std::unique_ptr<PresentationData> data = [] {
    auto d = std::make_unique<PresentationData>();
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), *d, error)) std::abort();
    return d;
  }();
  return *data;
}

void BM_ReadScript(benchmark::State& state) {
  bool end_mark = true;
  const std::string text = write_script(builtin().scroll_text, end_mark);
  for (auto _ : state) {
    ScriptSource s;
    Diagnostics diag;
    benchmark::DoNotOptimize(read_script("script.txt", text, end_mark, s, diag));
    lint_script("script.txt", s.text, s.positions, diag);
  }
}
BENCHMARK(BM_ReadScript);

void BM_ReadGlyphBank(benchmark::State& state) {
  const std::string text = write_glyph_bank(builtin().font_banks[0]);
  for (auto _ : state) {
    FontBank bank;
    Diagnostics diag;
    benchmark::DoNotOptimize(read_glyph_bank("bank0.txt", text, bank, diag));
  }
}
BENCHMARK(BM_ReadGlyphBank);

void BM_ReadGradients(benchmark::State& state) {
  const std::string text = write_gradients(builtin().gradient_patterns);
  for (auto _ : state) {
    GradientPatternSet set;
    Diagnostics diag;
    benchmark::DoNotOptimize(read_gradients("gradients.txt", text, set, diag));
  }
}
BENCHMARK(BM_ReadGradients);

void BM_ReadPlayTune(benchmark::State& state) {
  std::string play = "T180 O3 L8 ";
  for (int i = 0; i < 2000; ++i) play += "CDEFGAB"[i % 7];
  for (auto _ : state) {
    Tune tune;
    Diagnostics diag;
    benchmark::DoNotOptimize(read_play_tune("tune.txt", play, tune, diag));
  }
}
BENCHMARK(BM_ReadPlayTune);

void BM_WriteAll(benchmark::State& state) {
  for (auto _ : state) {
    bool end_mark = true;
    benchmark::DoNotOptimize(write_script(builtin().scroll_text, end_mark));
    benchmark::DoNotOptimize(write_glyph_bank(builtin().font_banks[0]));
    benchmark::DoNotOptimize(write_gradients(builtin().gradient_patterns));
    benchmark::DoNotOptimize(write_tune_notes(builtin().tune));
  }
}
BENCHMARK(BM_WriteAll);

}  // namespace
}  // namespace marquee::authoring
