// The shared CRC-32 table gives zlib's checksum.
#include "core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string_view>
#include <vector>

#include "core/builtin_presentation.h"

namespace {

uint32_t zlib_crc(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, MatchesZlib) {
  const std::string_view check = "123456789";
  const std::span<const uint8_t> digits{reinterpret_cast<const uint8_t*>(check.data()),
                                        check.size()};
  // The standard check value of this CRC.
  EXPECT_EQ(marquee::crc32(digits), 0xCBF43926u);
  EXPECT_EQ(marquee::crc32({}), 0u);
  std::vector<uint8_t> all(1000);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  EXPECT_EQ(marquee::crc32(all), zlib_crc(all));
  const auto file = marquee::builtin_presentation_file();
  EXPECT_EQ(marquee::crc32(file), zlib_crc(file));
  // In pieces, continuing from the CRC so far.
  const auto head = std::span<const uint8_t>(all).first(333);
  const auto tail = std::span<const uint8_t>(all).subspan(333);
  EXPECT_EQ(marquee::crc32(tail, marquee::crc32(head)), zlib_crc(all));
}

}  // namespace
