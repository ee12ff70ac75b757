// An output file written under a temporary name beside its target and
// renamed into place on commit; dropped without commit, it leaves nothing.
// Devices and pipes are written directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace marquee {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path) : path_(std::move(path)) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  bool open(std::string& error);
  std::FILE* stream() { return stream_; }
  bool commit(std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string rename_to_;
  std::string temp_path_;  // empty when writing a device or pipe in place
  std::FILE* stream_ = nullptr;
};

// Writes through a temporary file in the same folder and renames it, so a
// failed write leaves nothing behind.
bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error);

}  // namespace marquee
