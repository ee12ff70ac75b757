// The LZ4 block decoder against liblz4: what liblz4 compresses decodes to
// the same bytes, and a truncated or damaged block decodes to an error or
// to some bytes, never reading past its input or writing past its output
// (each buffer is exactly its size, so the sanitizer sees any overrun).
#include "core/lz4_block.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/builtin_presentation.h"

namespace marquee {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(Bytes in, bool high) {
  in.reserve(1);  // liblz4 takes no null source, even for no bytes
  Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
  const auto* src = reinterpret_cast<const char*>(in.data());
  auto* dst = reinterpret_cast<char*>(out.data());
  const int n = high ? LZ4_compress_HC(src, dst, static_cast<int>(in.size()),
                                       static_cast<int>(out.size()), LZ4HC_CLEVEL_MAX)
                     : LZ4_compress_default(src, dst, static_cast<int>(in.size()),
                                            static_cast<int>(out.size()));
  EXPECT_GT(n, 0);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Decodes from a copy of exactly the block's size into exactly capacity.
Lz4Status decode(const Bytes& block, uint32_t capacity, Bytes& out) {
  const Bytes in(block);
  out.assign(capacity, 0);
  uint32_t written = 0;
  const Lz4Status status =
      lz4_decode_block(in.data(), static_cast<uint32_t>(in.size()), out.data(), capacity, written);
  EXPECT_LE(written, capacity);
  out.resize(written);
  return status;
}

Bytes builtin_slice(size_t from, size_t n) {
  const auto file = builtin_presentation_file();
  const auto at = file.begin() + static_cast<std::ptrdiff_t>(from);
  return Bytes(at, at + static_cast<std::ptrdiff_t>(std::min(n, file.size() - from)));
}

// A real block: the built-in show's gradients, font banks and the start of
// its picture, literals and matches of every length mixed.
Bytes real_sample() { return builtin_slice(17398, 30000); }

// Inputs of every kind the show's files hold: noise, runs that make
// matches overlap their own output at every short distance, and text.
std::vector<Bytes> samples() {
  std::mt19937 rng(25);
  std::vector<Bytes> all;
  all.push_back({});
  all.push_back({0x42});
  for (const size_t size : {15u, 300u, 70000u}) {
    Bytes noise(size);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    all.push_back(noise);
  }
  for (const size_t period : {1u, 2u, 3u, 7u, 64u}) {
    Bytes runs(5000);
    for (size_t i = 0; i < runs.size(); ++i)
      runs[i] = i < period || rng() % 97 == 0 ? static_cast<uint8_t>(rng()) : runs[i - period];
    all.push_back(runs);
  }
  Bytes text;
  for (int i = 0; i < 400; ++i) {
    const std::string word = i % 3 == 0 ? "palette " : i % 3 == 1 ? "scroll text " : "tune ";
    text.insert(text.end(), word.begin(), word.end());
  }
  all.push_back(text);
  all.push_back(builtin_slice(0, SIZE_MAX));
  return all;
}

TEST(Lz4Block, DecodesWhatLiblz4CompressesAtBothLevels) {
  for (const Bytes& sample : samples()) {
    for (const bool high : {false, true}) {
      SCOPED_TRACE(testing::Message() << sample.size() << " bytes, high " << high);
      const Bytes block = compress(sample, high);
      Bytes out;
      ASSERT_EQ(decode(block, static_cast<uint32_t>(sample.size()), out), Lz4Status::ok);
      EXPECT_EQ(out, sample);
      // One byte less room than the block needs is refused.
      if (!sample.empty()) {
        EXPECT_EQ(decode(block, static_cast<uint32_t>(sample.size() - 1), out),
                  Lz4Status::too_long);
      }
    }
  }
}

TEST(Lz4Block, EveryTruncationOfARealBlockStaysInsideItsBuffers) {
  const Bytes sample = real_sample();
  const Bytes block = compress(sample, true);
  ASSERT_GT(block.size(), 1000u);
  for (size_t cut = 0; cut < block.size(); ++cut) {
    const Bytes shorter(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes out;
    const Lz4Status status = decode(shorter, static_cast<uint32_t>(sample.size()), out);
    // A cut just after a sequence's literals ends the block there: what
    // came before is right, and it is short.
    if (status == Lz4Status::ok) {
      EXPECT_LT(out.size(), sample.size()) << cut;
    }
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sample.begin())) << cut;
  }
}

TEST(Lz4Block, FlippedBytesOfARealBlockStayInsideItsBuffers) {
  const Bytes sample = real_sample();
  const Bytes block = compress(sample, true);
  std::mt19937 rng(7);
  int refused = 0;
  for (size_t at = 0; at < block.size(); ++at) {
    for (const uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, static_cast<uint8_t>(rng() | 1)}) {
      Bytes damaged = block;
      damaged[at] ^= mask;
      Bytes out;
      if (decode(damaged, static_cast<uint32_t>(sample.size()), out) != Lz4Status::ok) ++refused;
    }
  }
  // Most flips break a token, a length or an offset.
  EXPECT_GT(refused, 0);
}

TEST(Lz4Block, NamesEachFault) {
  struct Case {
    const char* what;
    Bytes block;
    uint32_t capacity;
    Lz4Status status;
  };
  const Case cases[] = {
      {"empty", {}, 16, Lz4Status::truncated},
      {"literals past the end", {0x40, 'a', 'b'}, 16, Lz4Status::truncated},
      {"length that goes on past the end", {0xF0, 0xFF}, 400, Lz4Status::truncated},
      {"half an offset", {0x10, 'a', 0x01}, 16, Lz4Status::truncated},
      {"offset 0", {0x10, 'a', 0x00, 0x00, 0x00}, 16, Lz4Status::bad_offset},
      {"offset before the start", {0x10, 'a', 0x02, 0x00, 0x00}, 16, Lz4Status::bad_offset},
      {"match past the room", {0x1F, 'a', 0x01, 0x00, 0x10, 0x00}, 16, Lz4Status::too_long},
      {"literals past the room", {0x30, 'a', 'b', 'c'}, 2, Lz4Status::too_long},
      {"run of one byte", {0x1F, 'a', 0x01, 0x00, 0x01, 0x00}, 21, Lz4Status::ok},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(decode(c.block, c.capacity, out), c.status) << c.what;
  }
  Bytes out;
  ASSERT_EQ(decode({0x1F, 'a', 0x01, 0x00, 0x01, 0x00}, 21, out), Lz4Status::ok);
  EXPECT_EQ(out, Bytes(21, 'a'));
}

}  // namespace
}  // namespace marquee
