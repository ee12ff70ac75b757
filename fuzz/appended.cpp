// The standalone player's trailer on raw bytes: the input is the whole
// player file, written to an in-memory file that the loader opens by path.
// What the loader says is checked against the trailer read here by hand:
// - no "MQPTRAIL" in the last 16 bytes: no appended presentation;
// - a trailer whose offset leaves a presentation file that the reader
//   accepts: loaded, with exactly that file's records;
// - anything else: refused, with a message.
#include "player/appended.h"

#include <sys/mman.h>
#include <unistd.h>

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

// A broken promise names itself before the fuzzer takes the abort.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_appended: %s\n", what);
  std::abort();
}

// The presentation the trailer points at, when it names one inside the file.
std::span<const uint8_t> appended_bytes(std::span<const uint8_t> file, bool& has_trailer) {
  has_trailer = false;
  if (file.size() < player::k_trailer_bytes) return {};
  const uint8_t* trailer = file.data() + file.size() - player::k_trailer_bytes;
  if (std::memcmp(trailer, player::k_trailer_magic, sizeof player::k_trailer_magic) != 0) return {};
  has_trailer = true;
  uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | trailer[8 + i];
  const uint64_t end = file.size() - player::k_trailer_bytes;
  if (offset >= end) return {};
  return file.subspan(offset, end - offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const int fd = memfd_create("player", 0);
  require(fd >= 0, "no in-memory file (memfd_create failed)");
  require(ftruncate(fd, 0) == 0, "the in-memory file could not be emptied");
  size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, bytes + written, size - written, static_cast<off_t>(written));
    require(n > 0, "the in-memory file could not be written");
    written += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  auto data = std::make_unique<PresentationData>();
  std::string error;
  const player::Appended result = player::load_appended_presentation(path, *data, error);

  const std::span<const uint8_t> file(bytes, size);
  bool has_trailer = false;
  const std::span<const uint8_t> appended = appended_bytes(file, has_trailer);
  auto expected = std::make_unique<PresentationData>();
  std::string reason;
  const bool decodes = !appended.empty() && decode_presentation(appended, *expected, reason);

  switch (result) {
    case player::Appended::none:
      require(!has_trailer, "a file with a trailer was taken for one without");
      break;
    case player::Appended::loaded:
      require(decodes, "a presentation the reader refuses was loaded");
      require(encode_presentation(*data) == encode_presentation(*expected),
              "the loaded records differ from the appended file's");
      break;
    case player::Appended::invalid:
      require(has_trailer, "a file without a trailer was refused");
      require(!decodes, "a good appended presentation was refused");
      require(!error.empty(), "a refusal came without a message");
      break;
  }
  return 0;
}
