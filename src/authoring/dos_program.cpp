#include "authoring/dos_program.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cstring>

#include "core/crc32.h"
#include "core/dos_image.h"
#include "core/lz4_block.h"
#include "core/presentation_codec.h"

namespace marquee::authoring {

// The player this build embeds, generated at build time.
std::span<const uint8_t> dos_player_embedded();

namespace {

// The MZ header: 28 bytes of fields, padded to two paragraphs.
constexpr uint32_t k_header_bytes = 32;
constexpr uint32_t k_page_bytes = 512;
// DOS loads at most the conventional memory's 640 KiB; a load image near
// that could never run.
constexpr uint32_t k_most_image_bytes = 0x90000;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

bool carries_slot(std::span<const uint8_t> player) {
  return player.size() >= k_dos_slot_offset + k_dos_slot_bytes &&
         std::memcmp(player.data() + k_dos_slot_offset, k_dos_slot_magic,
                     sizeof k_dos_slot_magic) == 0;
}

// The load image of an MZ program as DOS would load it: empty when the
// header is not one or the file is shorter than the header says.
std::span<const uint8_t> load_image(std::span<const uint8_t> program) {
  if (program.size() < 28 || program[0] != 'M' || program[1] != 'Z') return {};
  const uint32_t last_page = le16(program.data() + 2);
  const uint32_t pages = le16(program.data() + 4);
  const uint32_t header = uint32_t{le16(program.data() + 8)} * 16;
  if (pages == 0 || last_page >= k_page_bytes) return {};
  const uint32_t total = pages * k_page_bytes - (last_page == 0 ? 0 : k_page_bytes - last_page);
  if (header < 28 || total <= header || total > program.size()) return {};
  return program.subspan(header, total - header);
}

}  // namespace

bool have_dos_player() { return !dos_player_embedded().empty(); }

std::span<const uint8_t> dos_player_image() { return dos_player_embedded(); }

bool is_dos_program(std::span<const uint8_t> bytes) {
  const auto image = load_image(bytes);
  return image.size() >= k_dos_trailer_bytes &&
         std::memcmp(image.data() + image.size() - k_dos_trailer_bytes, k_dos_trailer_magic,
                     sizeof k_dos_trailer_magic) == 0;
}

bool read_dos_program(std::span<const uint8_t> program, std::vector<uint8_t>& presentation_file,
                      DosProgramParts& parts, std::string& error) {
  const auto image = load_image(program);
  if (image.empty()) {
    error =
        "not a DOS program (no MZ header, or the file is shorter than its header says); "
        "check the file name, or copy the file again";
    return false;
  }
  if (!is_dos_program(program)) {
    error =
        "a DOS program, but not one that carries a show (no Marquee trailer at the end of its "
        "load image); name an EXE that 'marquee-tool build --dos' wrote";
    return false;
  }
  const auto trailer_at = static_cast<uint32_t>(image.size() - k_dos_trailer_bytes);
  const uint8_t* trailer = image.data() + trailer_at;
  const uint32_t block_at = dos_le32(trailer + k_dos_trailer_block_at);
  const uint32_t block_bytes = dos_le32(trailer + k_dos_trailer_block_size_at);
  const uint32_t file_bytes = dos_le32(trailer + k_dos_trailer_file_size_at);
  if (!carries_slot(image) || block_at > trailer_at || block_bytes != trailer_at - block_at ||
      block_at < k_dos_slot_offset + k_dos_slot_bytes ||
      dos_le32(image.data() + k_dos_slot_offset + k_dos_slot_trailer_at) != trailer_at) {
    error =
        "the DOS program's trailer does not match its player and block: the file is damaged; "
        "rebuild it or copy it again";
    return false;
  }
  const auto block = image.subspan(block_at, block_bytes);
  if (crc32(block) != dos_le32(trailer + k_dos_trailer_crc_at)) {
    error =
        "CRC-32 mismatch: the DOS program's compressed show is damaged; rebuild it or copy "
        "it again";
    return false;
  }
  if (file_bytes > k_presentation_max_file_bytes) {
    error = "the DOS program's trailer gives a show of " + std::to_string(file_bytes) +
            " bytes, more than any presentation file holds: the file is damaged; rebuild it";
    return false;
  }
  std::vector<uint8_t> out(file_bytes);
  uint32_t decoded = 0;
  const Lz4Status status =
      lz4_decode_block(block.data(), block_bytes, out.data(), file_bytes, decoded);
  if (status != Lz4Status::ok || decoded != file_bytes) {
    error =
        "the DOS program's compressed show does not decode (" +
        std::string(status == Lz4Status::truncated    ? "it ends inside a sequence"
                    : status == Lz4Status::bad_offset ? "a match reaches before its start"
                    : status == Lz4Status::too_long   ? "it decodes to more than the trailer says"
                                                    : "it decodes to less than the trailer says") +
        "); the file is damaged: rebuild it";
    return false;
  }
  presentation_file = std::move(out);
  parts.player_bytes = block_at;
  parts.compressed_bytes = block_bytes;
  parts.presentation_bytes = file_bytes;
  return true;
}

bool make_dos_program(std::span<const uint8_t> player, std::span<const uint8_t> presentation_file,
                      std::vector<uint8_t>& program, std::string& error) {
  if (player.empty()) {
    error =
        "this marquee-tool was built without the DOS player; install g++-multilib "
        "(scripts/install-deps.sh) and build again";
    return false;
  }
  if (!carries_slot(player) || player.size() >= 0x10000) {
    error =
        "the DOS player is not one this tool can fill (no slot for the show); rebuild "
        "marquee-tool";
    return false;
  }
  if (presentation_file.empty() || presentation_file.size() > k_presentation_max_file_bytes) {
    error = "a presentation file of " + std::to_string(presentation_file.size()) +
            " bytes is not one the DOS player can carry (at most " +
            std::to_string(k_presentation_max_file_bytes) + "); check the show";
    return false;
  }
  const int source_bytes = static_cast<int>(presentation_file.size());
  std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(source_bytes)));
  const int block_bytes = LZ4_compress_HC(reinterpret_cast<const char*>(presentation_file.data()),
                                          reinterpret_cast<char*>(block.data()), source_bytes,
                                          static_cast<int>(block.size()), LZ4HC_CLEVEL_MAX);
  if (block_bytes <= 0) {
    error = "LZ4 could not compress the show; this is a fault of marquee-tool: please report it";
    return false;
  }
  block.resize(static_cast<size_t>(block_bytes));

  const auto block_at = static_cast<uint32_t>(player.size());
  const auto trailer_at = block_at + static_cast<uint32_t>(block_bytes);
  const uint32_t image_bytes = trailer_at + k_dos_trailer_bytes;
  if (image_bytes > k_most_image_bytes) {
    error = "the DOS program would be too large for DOS to load; make the show smaller";
    return false;
  }
  std::vector<uint8_t> out(k_header_bytes + image_bytes, 0);
  uint8_t* header = out.data();
  const uint32_t total = static_cast<uint32_t>(out.size());
  header[0] = 'M';
  header[1] = 'Z';
  put16(header + 2, total % k_page_bytes);
  put16(header + 4, (total + k_page_bytes - 1) / k_page_bytes);
  put16(header + 6, 0);                    // no relocations
  put16(header + 8, k_header_bytes / 16);  // header paragraphs
  put16(header + 10, 0);                   // no memory past the image needed to load
  put16(header + 12, 0xFFFF);              // and all there is given
  put16(header + 14, 0);                   // SS, relative to the image
  put16(header + 16, le16(player.data() + k_dos_slot_offset + k_dos_slot_stack_at));
  put16(header + 18, 0);     // checksum, unused
  put16(header + 20, 0);     // IP
  put16(header + 22, 0);     // CS, relative to the image
  put16(header + 24, 0x1C);  // where a relocation table would be
  put16(header + 26, 0);     // not an overlay

  uint8_t* image = out.data() + k_header_bytes;
  std::copy(player.begin(), player.end(), image);
  put32(image + k_dos_slot_offset + k_dos_slot_trailer_at, trailer_at);
  std::copy(block.begin(), block.end(), image + block_at);
  uint8_t* trailer = image + trailer_at;
  std::memcpy(trailer, k_dos_trailer_magic, sizeof k_dos_trailer_magic);
  put32(trailer + k_dos_trailer_block_at, block_at);
  put32(trailer + k_dos_trailer_block_size_at, static_cast<uint32_t>(block_bytes));
  put32(trailer + k_dos_trailer_file_size_at, static_cast<uint32_t>(presentation_file.size()));
  put32(trailer + k_dos_trailer_crc_at, crc32(block));
  program = std::move(out);
  return true;
}

}  // namespace marquee::authoring
