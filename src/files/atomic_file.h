// One output: a regular file is written under a temporary name beside its
// target and renamed into place on commit; dropped without commit, it
// leaves nothing. A device or FIFO is written in place. A symbolic link is
// followed, so the file it names is replaced and the link stays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "files/output_path.h"

namespace marquee::files {

// The permissions a new or replaced file gets, less the user's umask.
enum class FileMode {
  data,     // 0666
  program,  // 0777: a program the user runs
};

class AtomicFile {
 public:
  explicit AtomicFile(std::string path) { target_.given = std::move(path); }
  explicit AtomicFile(OutputTarget target, FileMode mode = FileMode::data)
      : target_(std::move(target)), resolved_(true), mode_(mode) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Closes the stream and removes the temporary if it was not committed.
  ~AtomicFile();

  bool open(std::string& error);
  std::FILE* stream() { return stream_; }
  // Flushes and closes the stream; false with error if any write failed,
  // and then the temporary is gone.
  bool finish(std::string& error);
  // Renames the finished temporary to the target (nothing for in place).
  bool publish(std::string& error);
  bool commit(std::string& error) { return finish(error) && publish(error); }

  const std::string& path() const { return target_.given; }
  const OutputTarget& target() const { return target_; }
  // Written to its own temporary file, so it can go back and patch a header.
  bool seekable() const { return !temp_path_.empty(); }
  // The temporary's name, for a program that writes the file by its name.
  const std::string& temporary_path() const { return temp_path_; }

 private:
  void drop_temporary();

  OutputTarget target_;
  bool resolved_ = false;
  FileMode mode_ = FileMode::data;
  std::string temp_path_;  // empty when writing a device or FIFO in place
  std::FILE* stream_ = nullptr;
};

// Writes through a temporary file in the same folder and renames it, so a
// failed write leaves nothing behind.
bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error);

// The same for a file a person edits, made to outlast a crash or a power
// cut: the temporary is flushed to the disk (fsync) before the rename and
// the folder after it, so that the name holds the old bytes or the new ones
// and never a part. A link is followed and stays; a file that is there
// keeps its permissions. Only a regular file, new or old, is written.
bool write_file_durably(const std::string& path, std::span<const uint8_t> bytes,
                        std::string& error);

}  // namespace marquee::files
