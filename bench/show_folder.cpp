// Building and checking a show: the built-in show as a show folder (its
// show.toml, picture and, where this tree reads them, its texts) built into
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
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;

// The built-in show unpacked into a fresh folder, removed at the end.
struct Folder {
  fs::path dir;
  Folder() {
    std::string name = (fs::temp_directory_path() / "marquee-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    dir = fs::path(name) / "show";
    auto data = std::make_unique<PresentationData>();
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    authoring::FolderFiles files;
    if (!authoring::show_folder_files(*data, files, error)) {
      // Without the text readers the folder is its show.toml alone.
      files = {{"show.toml", authoring::write_manifest(*data, {}, true)}};
      files["show.toml"].erase(files["show.toml"].find("[picture]"));
    }
    std::vector<std::string> dropped;
    if (!authoring::write_show_folder(dir.string(), files, false, builtin_presentation_file(),
                                      dropped, error))
      std::abort();
  }
  ~Folder() { fs::remove_all(dir.parent_path()); }
};

void BM_BuildBuiltInShowFolder(benchmark::State& state) {
  const Folder folder;
  auto data = std::make_unique<PresentationData>();
  for (auto _ : state) {
    authoring::Diagnostics diag;
    if (!authoring::build_show_folder(folder.dir.string(), *data, diag)) std::abort();
    std::vector<uint8_t> file = encode_presentation(*data);
    benchmark::DoNotOptimize(file.data());
  }
  state.SetLabel(authoring::have_show_folders() ? "every file" : "show.toml only");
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
