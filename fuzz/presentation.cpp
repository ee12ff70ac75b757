// The presentation reader on raw bytes. Whatever the bytes, decoding either
// refuses them with a message or fills the records; a file it accepts
// encodes back to the same bytes, except the reserved header bytes 10-11,
// which the writer always sets to 0 and the reader ignores.
//
// Random bytes almost never carry a good CRC, so the mutator makes every
// other input a well-formed file again (signature, version, size and CRC
// put right over whatever payload the mutation left) and the round trip
// sees varied payloads and reserved bytes. An input longer than version
// 1's becomes a version-2 file whose metadata record's length covers the
// rest, so the record's checks see every kind of text.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "core/presentation_codec.h"

namespace {

using namespace marquee;

constexpr size_t k_reserved_offset = 10;
constexpr size_t k_reserved_bytes = 2;
constexpr uint8_t k_magic[8] = {'M', 'A', 'R', 'Q', 'U', 'E', 'E', 0x1A};

// A broken promise names itself before the fuzzer takes the abort.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_presentation: %s\n", what);
  std::abort();
}

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if ((seed & 1) != 0 || max_size < k_presentation_file_bytes) return size;
  if (size < k_presentation_file_bytes)
    std::memset(data + size, 0, k_presentation_file_bytes - size);
  size = std::min<size_t>(std::max<size_t>(size, k_presentation_file_bytes),
                          k_presentation_max_file_bytes);
  const bool named = size > k_presentation_file_bytes + k_metadata_length_bytes;
  if (!named) size = k_presentation_file_bytes;
  std::memcpy(data, k_magic, sizeof k_magic);
  put_le(data + 8, named ? k_presentation_version : k_first_presentation_version, 2);
  if (named) {
    // The record's length is what follows it, unless the seed says to lie.
    const uint32_t length =
        static_cast<uint32_t>(size - k_offset_metadata - k_metadata_length_bytes);
    put_le(data + k_offset_metadata, (seed & 2) != 0 ? length ^ (seed >> 8) : length, 2);
  }
  const uint32_t payload_bytes = static_cast<uint32_t>(size - k_presentation_header_bytes);
  put_le(data + 12, payload_bytes, 4);
  const uint8_t* payload = data + k_presentation_header_bytes;
  put_le(data + 16, static_cast<uint32_t>(crc32(0L, payload, payload_bytes)), 4);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (!decode_presentation(std::span<const uint8_t>(bytes, size), *data, error)) {
    require(!error.empty(), "a refusal came without a message");
    return 0;
  }
  require(error.empty(), "an accepted file came with an error message");
  require(size == k_presentation_file_bytes ||
              (size > k_presentation_file_bytes + k_metadata_length_bytes &&
               size <= k_presentation_max_file_bytes),
          "a file of the wrong size was accepted");
  require((size > k_presentation_file_bytes) == !data->metadata.empty(),
          "a metadata record was lost or made up");
  const std::vector<uint8_t> encoded = encode_presentation(*data);
  require(encoded.size() == size, "the file encoded back to another size");
  require(std::memcmp(encoded.data(), bytes, k_reserved_offset) == 0,
          "the signature or version did not encode back");
  require(encoded[k_reserved_offset] == 0 && encoded[k_reserved_offset + 1] == 0,
          "the reserved bytes were not written 0");
  const size_t rest = k_reserved_offset + k_reserved_bytes;
  require(std::memcmp(encoded.data() + rest, bytes + rest, size - rest) == 0,
          "the size, CRC or payload did not encode back");
  return 0;
}
