// A file that must not take the place of any other: written under a
// temporary name in its folder, then given the first name of a series
// that nothing has yet (name.png, name-2.png, ...). It never replaces a
// file, never writes through a link, and a failed or abandoned write
// leaves nothing behind.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace marquee::files {

class NewFile {
 public:
  // folder: where the file goes ("" or "." for the working folder).
  explicit NewFile(std::string folder) : folder_(std::move(folder)) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Closes the stream and removes the temporary if it was not placed.
  ~NewFile();

  // Makes the temporary. False with error naming the folder.
  bool open(std::string& error);
  std::FILE* stream() { return stream_; }

  // Closes the stream and names the file stem + suffix in the folder, or
  // stem-2 + suffix, stem-3 + suffix, ... whichever is free first; placed
  // is its path. False with error when a write failed or no name could be
  // taken, and then the temporary is gone.
  bool place(const std::string& stem, const std::string& suffix, std::string& placed,
             std::string& error);

 private:
  std::string path_of(const std::string& name) const;

  std::string folder_;
  std::string temp_path_;
  std::FILE* stream_ = nullptr;
};

}  // namespace marquee::files
