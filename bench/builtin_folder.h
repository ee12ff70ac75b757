// The built-in show unpacked into a fresh folder, as 'marquee-tool new'
// writes it, for the benchmarks that build and watch a show folder. The
// folder is removed at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/unpack.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"

namespace marquee::bench {

struct BuiltinFolder {
  std::filesystem::path dir;
  std::string manifest;  // show.toml as written
  BuiltinFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "marquee-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    dir = std::filesystem::path(name) / "show";
    auto data = std::make_unique<PresentationData>();
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    authoring::FolderFiles files;
    if (!authoring::show_folder_files(*data, files, error)) std::abort();
    manifest = files["show.toml"];
    std::vector<std::string> dropped;
    if (authoring::write_show_folder(dir.string(), files, false, builtin_presentation_file(),
                                     dropped, error) != authoring::FolderWrite::written)
      std::abort();
  }
  ~BuiltinFolder() { std::filesystem::remove_all(dir.parent_path()); }
  BuiltinFolder(const BuiltinFolder&) = delete;
  BuiltinFolder& operator=(const BuiltinFolder&) = delete;
};

}  // namespace marquee::bench
