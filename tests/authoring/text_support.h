// Shared by the text-source tests: files of the repository, stored
// presentations, and the diagnostics a reader gave, as one would read them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "core/presentation.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"

namespace marquee::authoring::testing {

inline std::string repo_file(const std::string& relative) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(
      files::read_whole_file(std::string(MARQUEE_SOURCE_DIR) + "/" + relative, bytes, error))
      << error;
  return std::string(bytes.begin(), bytes.end());
}

inline std::unique_ptr<PresentationData> decode(std::span<const uint8_t> bytes) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(bytes, *data, error)) << error;
  return data;
}

}  // namespace marquee::authoring::testing
