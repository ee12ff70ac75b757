// The files of a show folder that the studio reads and writes: show.toml,
// each file it names, and for a part it names none the usual file. A name
// from outside is taken only when it is one of them and leads, once its
// links are followed, to a place inside the folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace marquee::studio {

// The most a body may be: text files (show.toml, script, tune, gradients,
// glyph text) and pictures (any image, even a large photo).
inline constexpr uint64_t k_text_body_max_bytes = 1024 * 1024;
inline constexpr uint64_t k_picture_body_max_bytes = 64 * 1024 * 1024;

struct ShowFile {
  std::string name;    // relative to the folder, with '/'
  std::string role;    // "show.toml", "picture", "script", "tune", "gradients", "bank0".."bank4"
  bool text = true;    // edited as UTF-8 text; otherwise bytes (a PNG)
  bool named = false;  // show.toml names it (show.toml counts as named)
  bool exists = false;
};

// Every file of the folder dir as above. A part that show.toml does not
// name and for which no usual file is there yet is listed with its first
// usual name and exists false, so that it can be made.
std::vector<ShowFile> show_files(const std::string& dir);

enum class NameCheck {
  ok,
  malformed,  // absolute, empty, with "." or ".." or an empty part, a control character
  unknown,    // not a file of the show
  outside,    // leads outside the folder once links are followed
};

// Checks a name given from outside against the files; fills file and path
// (where its links lead, to read or replace) when it is ok, error otherwise.
NameCheck check_name(const std::string& dir, const std::vector<ShowFile>& files,
                     const std::string& name, ShowFile& file, std::string& path,
                     std::string& error);

// The version of the file at path: "new" when there is none, else the
// SHA-256 of its bytes. Digests are kept while a file's size, times and
// inode stay the same, so that a large picture is read again only when it
// changed.
class Versions {
 public:
  std::string of(const std::string& path);
  // The file at path was just written with bytes of this digest.
  void written(const std::string& path, const std::string& digest);

 private:
  struct Seen;
  // What stat says of path now; false when it is no regular file.
  static bool look(const std::string& path, Seen& seen);
  struct Seen {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    std::string digest;
  };
  std::map<std::string, Seen> seen_;
};

}  // namespace marquee::studio
