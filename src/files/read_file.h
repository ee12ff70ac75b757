// Reading the files a run takes in. Each is checked before it is read: a
// folder, a FIFO or a device is refused by name, and so is a file larger
// than the reader takes, so that no input can exhaust the memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/presentation.h"
#include "core/presentation_codec.h"

namespace marquee::files {

inline constexpr uint64_t k_no_size_limit = std::numeric_limits<uint64_t>::max();

// Reads a whole regular file of at most max_bytes. Returns false with a
// message naming the file; one too large says it is larger than the
// max_bytes that `what` ("a script") can be.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     uint64_t max_bytes = k_no_size_limit, std::string_view what = "this input");

// Reads and decodes a presentation file; the error names the file.
bool read_presentation_file(const std::string& path, PresentationData& data, std::string& error);

// Opens path for reading and checks that it is a regular file. Returns the
// descriptor and its size, or -1 with a message naming the file.
int open_regular_file(const std::string& path, uint64_t& size, std::string& error);

// A regular file open for reading parts of it, closed with the object.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path as open_regular_file does; false with its message.
  bool open(const std::string& path, std::string& error);
  // The size the file had when it was opened.
  uint64_t size() const { return size_; }
  // Reads count bytes from offset into bytes; false with a message naming
  // the file when they cannot all be read.
  bool read_at(uint64_t offset, std::size_t count, std::vector<uint8_t>& bytes,
               std::string& error) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string path_;
};

// n with its thousands grouped by commas: 65,536.
std::string grouped_digits(uint64_t n);

}  // namespace marquee::files
