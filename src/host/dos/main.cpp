// The DOS player's body: after the start-up's checks, it finds the show it
// carries, checks it whole, decodes it above its own segment, builds the
// PresentationData there and runs the show. A show that is not whole is
// refused with one line on standard error and exit code 1, before the
// screen is touched.
#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/dos_image.h"
#include "core/lz4_block.h"
#include "core/presentation_records.h"
#include "hw/machine.h"
#include "services.h"
#include "show/run_show.h"

namespace marquee::dos {

namespace {

constexpr uint32_t align16(uint32_t n) { return (n + 15) & ~uint32_t{15}; }

// Where the moved block and trailer start: the start-up put them here.
constexpr uint32_t k_moved_at = 0x10000;

uint16_t length(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

[[noreturn]] void refuse(const char* why) {
  static constexpr char k_head[] = "The show in this program is damaged (";
  static constexpr char k_tail[] = "); build it again with marquee-tool, or copy it again.\r\n";
  write_error(k_head, sizeof k_head - 1);
  write_error(why, length(why));
  write_error(k_tail, sizeof k_tail - 1);
  dos_exit(1);
}

const char* record_fault(RecordStatus status) {
  switch (status) {
    case RecordStatus::no_signature: return "it is not a presentation file";
    case RecordStatus::bad_version: return "its format version is not one this player reads";
    case RecordStatus::size_mismatch:
    case RecordStatus::size_out_of_range: return "its presentation file has the wrong size";
    case RecordStatus::crc_mismatch: return "its presentation file fails its CRC-32";
    case RecordStatus::metadata_length:
    case RecordStatus::metadata_no_nul: return "its title and author record is damaged";
    case RecordStatus::ok: break;
  }
  return "its presentation file cannot be read";
}

}  // namespace

}  // namespace marquee::dos

// What the start-up file makes room for above the moved show: the decoded
// presentation file, then PresentationData.
extern "C" const uint32_t dos_heap_bytes =
    marquee::dos::align16(marquee::k_presentation_max_file_bytes) +
    sizeof(marquee::PresentationData) + 16;

extern "C" [[noreturn]] void dos_main() {
  using namespace marquee;
  using namespace marquee::dos;
  const uint32_t trailer_at = dos_le32(dos_slot + k_dos_slot_trailer_at);
  const auto image_end = reinterpret_cast<uint32_t>(dos_image_end);
  if (dos_moved_bytes < k_dos_trailer_bytes) refuse("it carries no show");
  // Offsets in the load image, and where they are now.
  const auto moved = [&](uint32_t image_offset) {
    return reinterpret_cast<const uint8_t*>(k_moved_at + (image_offset - image_end));
  };
  const uint8_t* trailer = moved(trailer_at);
  if (std::memcmp(trailer, k_dos_trailer_magic, sizeof k_dos_trailer_magic) != 0)
    refuse("its trailer is missing");
  const uint32_t block_at = dos_le32(trailer + k_dos_trailer_block_at);
  const uint32_t block_bytes = dos_le32(trailer + k_dos_trailer_block_size_at);
  const uint32_t file_bytes = dos_le32(trailer + k_dos_trailer_file_size_at);
  if (block_at != image_end || block_bytes != trailer_at - block_at ||
      file_bytes > k_presentation_max_file_bytes)
    refuse("its trailer does not match it");
  const uint8_t* block = moved(block_at);
  if (crc32(std::span<const uint8_t>(block, block_bytes)) !=
      dos_le32(trailer + k_dos_trailer_crc_at))
    refuse("its compressed show fails its CRC-32");

  const uint32_t heap = align16(k_moved_at + dos_moved_bytes);
  auto* file = reinterpret_cast<uint8_t*>(heap);
  uint32_t decoded = 0;
  if (lz4_decode_block(block, block_bytes, file, file_bytes, decoded) != Lz4Status::ok ||
      decoded != file_bytes)
    refuse("its compressed show does not decode");
  const RecordCheck check = check_presentation(file, file_bytes);
  if (check.status != RecordStatus::ok) refuse(record_fault(check.status));

  auto* data = new (reinterpret_cast<void*>(heap + align16(k_presentation_max_file_bytes)))
      PresentationData();
  if (!read_records(file, file_bytes, check, *data)) refuse("its records cannot be read");
  hw::Machine machine;
  run_show(machine, *data);
  dos_exit(0);
}
