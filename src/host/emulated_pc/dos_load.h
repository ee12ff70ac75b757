// What DOS does before a program's first instruction: the MZ header read,
// the load image placed after a program segment prefix, its relocations
// applied, and the registers DOS 3.3 and later hand the program. The PC's
// conventional memory is a plain byte array here; nothing runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marquee::emulated_pc {

inline constexpr uint32_t k_psp_bytes = 256;

// The registers at the program's first instruction.
struct EntryRegisters {
  uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
  uint16_t ds = 0, es = 0;  // the PSP's segment
};

struct LoadedProgram {
  uint16_t psp_segment = 0;
  uint16_t load_segment = 0;  // the load image's first paragraph, PSP + 10h
  uint32_t image_bytes = 0;
  EntryRegisters entry;
};

// Loads the MZ program exe into memory (the first megabyte, indexed by
// physical address) as DOS does: a PSP at psp_segment whose word at 0002h
// is memory_end_segment, the load image at PSP + 10h with its relocations,
// CS:IP and SS:SP from the header plus the load segment. False, with a
// message, when exe is not an MZ program or does not fit below
// memory_end_segment.
bool load_dos_program(std::span<const uint8_t> exe, uint16_t psp_segment,
                      uint16_t memory_end_segment, std::span<uint8_t> memory, LoadedProgram& loaded,
                      std::string& error);

// The symbols of a GNU linker map, for a program linked at offset 0: each
// line that is an address and a name (the linker writes C++ names
// demangled), in the map's order.
struct MapSymbol {
  uint32_t offset = 0;
  std::string name;
};
std::vector<MapSymbol> map_symbols(std::string_view map_text);

// The offset of a global label in the map; none when it defines none.
std::optional<uint32_t> find_map_label(std::string_view map_text, std::string_view label);

}  // namespace marquee::emulated_pc
