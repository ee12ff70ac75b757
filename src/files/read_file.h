// Reading the files a run takes in: whole files, and presentations by path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee {

// Reads a whole file. Returns false with a message naming the file.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads and decodes a presentation file; the error names the file.
bool read_presentation_file(const std::string& path, PresentationData& data, std::string& error);

}  // namespace marquee
