// Building and checking a show: the built-in show as a show folder (its
// show.toml, picture, script, tune and font) built into
// a presentation, and a presentation file checked. A person saves, builds
// and plays again many times an hour: the build should stay under 50 ms.
#include "authoring/show_folder.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "authoring/check.h"
#include "authoring/unpack.h"
#include "builtin_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;

using Folder = bench::BuiltinFolder;

void BM_BuildBuiltInShowFolder(benchmark::State& state) {
  const Folder folder;
  auto data = std::make_unique<PresentationData>();
  for (auto _ : state) {
    authoring::Diagnostics diag;
    if (!authoring::build_show_folder(folder.dir.string(), *data, diag)) std::abort();
    std::vector<uint8_t> file = encode_presentation(*data);
    benchmark::DoNotOptimize(file.data());
  }
}
BENCHMARK(BM_BuildBuiltInShowFolder)->Unit(benchmark::kMillisecond);

void BM_CheckPresentationFile(benchmark::State& state) {
  auto data = std::make_unique<PresentationData>();
  for (auto _ : state) {
    authoring::Diagnostics diag;
    authoring::check_presentation_file("b.mqp", builtin_presentation_file(), *data, diag);
    benchmark::DoNotOptimize(diag.all().size());
  }
}
BENCHMARK(BM_CheckPresentationFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marquee
