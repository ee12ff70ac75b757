#include "host/emulated_pc/dos_load.h"

#include <algorithm>
#include <cstring>

namespace marquee::emulated_pc {

namespace {

uint16_t word_at(std::span<const uint8_t> bytes, std::size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void put_word(std::span<uint8_t> bytes, std::size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr std::size_t k_mz_header_bytes = 28;

}  // namespace

bool load_dos_program(std::span<const uint8_t> exe, uint16_t psp_segment,
                      uint16_t memory_end_segment, std::span<uint8_t> memory, LoadedProgram& loaded,
                      std::string& error) {
  if (exe.size() < k_mz_header_bytes || exe[0] != 'M' || exe[1] != 'Z') {
    error = "not an MZ program: it does not start with an MZ header";
    return false;
  }
  const uint32_t last_page_bytes = word_at(exe, 2);
  const uint32_t pages = word_at(exe, 4);
  const uint32_t relocations = word_at(exe, 6);
  const uint32_t header_bytes = uint32_t{word_at(exe, 8)} * 16;
  const uint32_t relocation_table = word_at(exe, 24);
  // The file's size in 512-byte pages, the last one holding last_page_bytes
  // of them (0: all 512).
  uint32_t file_bytes = pages * 512;
  if (last_page_bytes != 0 && pages != 0) file_bytes -= 512 - (last_page_bytes & 511);
  if (last_page_bytes > 512 || header_bytes < k_mz_header_bytes || file_bytes < header_bytes ||
      file_bytes > exe.size()) {
    error = "damaged MZ header: its sizes do not match the file";
    return false;
  }
  if (uint64_t{relocation_table} + uint64_t{relocations} * 4 > header_bytes) {
    error = "damaged MZ header: the relocation table lies outside the header";
    return false;
  }
  const uint32_t image_bytes = file_bytes - header_bytes;
  const auto load_segment = static_cast<uint16_t>(psp_segment + k_psp_bytes / 16);
  const uint32_t image_start = uint32_t{load_segment} * 16;
  const uint32_t memory_end = uint32_t{memory_end_segment} * 16;
  if (psp_segment == 0 || memory_end > memory.size() || image_start + image_bytes > memory_end) {
    error = "the program does not fit in the memory given to it";
    return false;
  }

  const uint32_t psp = uint32_t{psp_segment} * 16;
  std::fill(memory.begin() + psp, memory.begin() + image_start, uint8_t{0});
  memory[psp] = 0xCD;  // int 20h, the old way out
  memory[psp + 1] = 0x20;
  put_word(memory, psp + 2, memory_end_segment);
  memory[psp + 0x80] = 0;  // an empty command tail
  memory[psp + 0x81] = 0x0D;
  std::memcpy(memory.data() + image_start, exe.data() + header_bytes, image_bytes);
  for (uint32_t i = 0; i < relocations; ++i) {
    const uint32_t entry = relocation_table + i * 4;
    const uint32_t at = image_start + uint32_t{word_at(exe, entry + 2)} * 16 + word_at(exe, entry);
    if (at + 2 > image_start + image_bytes) {
      error = "damaged MZ header: a relocation points outside the load image";
      return false;
    }
    put_word(memory, at, static_cast<uint16_t>(word_at(memory, at) + load_segment));
  }

  loaded.psp_segment = psp_segment;
  loaded.load_segment = load_segment;
  loaded.image_bytes = image_bytes;
  loaded.entry.cs = static_cast<uint16_t>(word_at(exe, 22) + load_segment);
  loaded.entry.ip = word_at(exe, 20);
  loaded.entry.ss = static_cast<uint16_t>(word_at(exe, 14) + load_segment);
  loaded.entry.sp = word_at(exe, 16);
  loaded.entry.ds = psp_segment;
  loaded.entry.es = psp_segment;
  return true;
}

std::vector<MapSymbol> map_symbols(std::string_view map_text) {
  // A symbol's line is its address and its name, nothing else:
  // "                0x0000000000000042                dos_probe_cpu".
  std::vector<MapSymbol> symbols;
  std::size_t start = 0;
  while (start < map_text.size()) {
    std::size_t end = map_text.find('\n', start);
    if (end == std::string_view::npos) end = map_text.size();
    const std::string_view line = map_text.substr(start, end - start);
    start = end + 1;
    // Only a line that starts with blanks: a section's line starts with
    // its name.
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;
    const std::size_t a = line.find_first_not_of(" \t");
    if (a == std::string_view::npos || line.substr(a, 2) != "0x") continue;
    const std::size_t a_end = line.find_first_of(" \t", a);
    if (a_end == std::string_view::npos || a_end == a + 2 || a_end - a > 18) continue;
    const std::size_t n = line.find_first_not_of(" \t", a_end);
    if (n == std::string_view::npos || line.substr(n, 2) == "0x") continue;
    std::string_view name = line.substr(n);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.remove_suffix(1);
    uint64_t value = 0;
    bool digits = true;
    for (std::size_t i = a + 2; i < a_end && digits; ++i) {
      const char c = line[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      digits = d >= 0;
      value = value * 16 + static_cast<uint64_t>(digits ? d : 0);
    }
    // A name that is an assignment ("x = .") or an input file is none.
    if (digits && value <= 0xFFFFFFFF && name.find(" = ") == std::string_view::npos &&
        name.find('/') == std::string_view::npos)
      symbols.push_back({static_cast<uint32_t>(value), std::string(name)});
  }
  return symbols;
}

std::optional<uint32_t> find_map_label(std::string_view map_text, std::string_view label) {
  for (const MapSymbol& symbol : map_symbols(map_text))
    if (symbol.name == label) return symbol.offset;
  return std::nullopt;
}

}  // namespace marquee::emulated_pc
