// The example show folders of the checkout, in name order, for the
// benchmarks that run every show.
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace marquee::bench {

// Every folder of examples/ that holds a show.toml.
inline std::vector<std::filesystem::path> example_folders() {
  const std::filesystem::path examples =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(examples, ec))
    if (e.is_directory() && std::filesystem::exists(e.path() / "show.toml"))
      folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace marquee::bench
