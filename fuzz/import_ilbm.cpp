// The ILBM picture reader on arbitrary bytes: it never crashes, and what it
// reads is a well-formed picture that survives a round trip through PNG.
#include <cstddef>
#include <cstdint>

#include "picture_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  marquee::fuzzing::check_picture_reader(marquee::authoring::import_ilbm_picture, data, size);
  return 0;
}
