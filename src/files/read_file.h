// Reading the files a run takes in. Each is checked before it is read: a
// folder, a FIFO or a device is refused by name, and so is a file larger
// than the reader takes, so that no input can exhaust the memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee {

inline constexpr uint64_t k_no_size_limit = std::numeric_limits<uint64_t>::max();

// Reads a whole regular file of at most max_bytes. Returns false with a
// message naming the file.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     uint64_t max_bytes = k_no_size_limit);

// Reads and decodes a presentation file; the error names the file.
bool read_presentation_file(const std::string& path, PresentationData& data, std::string& error);

// Opens path for reading and checks that it is a regular file. Returns the
// descriptor and its size, or -1 with a message naming the file.
int open_regular_file(const std::string& path, uint64_t& size, std::string& error);

}  // namespace marquee
