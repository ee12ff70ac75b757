// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace marquee::testing {

class TempDir {
 public:
  // Named marquee-LABEL-XXXXXX; mkdtemp makes a new one every time, so tests
  // that run at once never share a folder.
  explicit TempDir(const std::string& label) {
    std::string name =
        (std::filesystem::temp_directory_path() / ("marquee-" + label + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make a folder " + name);
    dir_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!kept_) std::filesystem::remove_all(dir_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // The path of name inside the folder.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // How many files and folders the folder holds directly.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                  std::filesystem::directory_iterator()));
  }
  // Leaves the folder and what the test wrote there for a person to look at.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path dir_;
  bool kept_ = false;
};

}  // namespace marquee::testing
