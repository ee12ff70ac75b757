// What a folder holds, for the tests that check a command left every file
// as it was: each entry under it, by its path inside, with what it is and,
// for a file, every byte of it.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/read_bytes.h"

namespace marquee::testing {

using FileTree = std::map<std::string, std::string>;

inline FileTree file_tree(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  FileTree tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string& what = tree[name];
    if (S_ISLNK(st.st_mode)) {
      what = "link to " + fs::read_symlink(e.path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      what = "folder";
    } else if (S_ISFIFO(st.st_mode)) {
      what = "FIFO";
    } else if (S_ISCHR(st.st_mode)) {
      what =
          "device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    } else {
      what = "file of " + std::to_string(st.st_size) + " bytes: " + read_text(e.path());
    }
  }
  return tree;
}

// The entries that differ, one a line, their contents cut short: "" when
// the two are the same.
inline std::string tree_difference(const FileTree& before, const FileTree& after) {
  auto shown = [](const FileTree& t, const std::string& name) {
    const auto it = t.find(name);
    return it == t.end() ? std::string("nothing") : it->second.substr(0, 60);
  };
  std::string out;
  for (const auto* t : {&before, &after})
    for (const auto& [name, what] : *t) {
      if (t == &after && before.count(name) != 0) continue;
      if (before.count(name) != 0 && after.count(name) != 0 && before.at(name) == after.at(name))
        continue;
      out += "  " + name + ": " + shown(before, name) + " -> " + shown(after, name) + "\n";
    }
  return out;
}

}  // namespace marquee::testing
