// The emulated PC's insides, shared by its CPU side (emulated_pc.cpp) and
// its BIOS and DOS side (pc_services.cpp).
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/emulated_pc/dos_load.h"
#include "host/emulated_pc/emulated_pc.h"
#include "hw/machine.h"

namespace marquee::emulated_pc {

inline constexpr uint32_t k_memory_bytes = 0x100000;
// The ROM's fonts (int 10h AX=1130h) in the video BIOS's segment.
inline constexpr uint16_t k_font_segment = 0xC000;
// The BIOS's own 1Ch handler, an iret.
inline constexpr uint16_t k_bios_segment = 0xF000;
inline constexpr uint16_t k_bios_iret_offset = 0xFF53;
// Where the tick handler's iret returns to: the engine stops there.
inline constexpr uint16_t k_return_offset = 0xFFF0;
inline constexpr uint32_t k_return_linear = uint32_t{k_bios_segment} * 16 + k_return_offset;
// FLAGS bits the host reads and sets.
inline constexpr uint32_t k_flags_carry = 0x001;
inline constexpr uint32_t k_flags_zero = 0x040;
inline constexpr uint32_t k_flags_trap = 0x100;
inline constexpr uint32_t k_flags_if = 0x200;

struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FarPointer&) const = default;
  uint32_t linear() const { return uint32_t{segment} * 16 + offset; }
};

enum class Stop { none, ended, stopped, fault };

struct EmulatedPc::State {
  PcSetup setup;
  LoadedProgram loaded;
  std::vector<uint8_t> memory = std::vector<uint8_t>(k_memory_bytes);
  // The program's CPU, and a second CPU on the same memory that runs the
  // 1Ch handler nested inside the machine's tick.
  uc_engine* cpu = nullptr;
  uc_engine* handler_cpu = nullptr;
  uc_hook segment_check = 0;
  hw::Machine* machine = nullptr;
  PcReport report;
  Stop stop = Stop::none;
  bool ran = false;

  bool in_handler = false;
  bool interrupts_enabled = true;  // as last told to the machine
  uint64_t previous_main = ~uint64_t{0};
  uint64_t previous_handler = ~uint64_t{0};
  std::optional<uint32_t> probe_cpu_linear;
  std::optional<uint32_t> probe_v86_linear;
  uint64_t port_writes = 0;
  std::optional<std::pair<uint16_t, uint8_t>> held_port_write;
  uint32_t image_start = 0;
  uint64_t since_machine = 0;       // instructions since the last machine call
  std::vector<uint64_t> by_offset;  // with PcSetup::profile

  // The vectors the program sets through DOS, and the BIOS's 1Ch.
  FarPointer vector_1c{k_bios_segment, k_bios_iret_offset};
  FarPointer vector_23{k_bios_segment, k_bios_iret_offset};
  FarPointer vector_0d{k_bios_segment, k_bios_iret_offset};

  ~State();

  // Ends the run with a fault; the first one is the one reported.
  void fail(const std::string& why);
  void halt(Stop why);
  // A machine call from inside the engine: a stop the machine's host asks
  // for is caught here, as no exception may pass through the engine.
  template <class F>
  void guarded(F&& f) {
    if (stop != Stop::none) return;
    since_machine = 0;
    try {
      f();
    } catch (const hw::RunStopped&) {
      halt(Stop::stopped);
    }
  }
  uc_engine* running() const { return in_handler ? handler_cpu : cpu; }
  std::string where(uc_engine* uc) const;  // CS:IP, for a fault's message
  void note_port_access();
  // The program's count of the machine's time (PcSetup::clock_offset)
  // against the machine's own.
  void check_clock(uc_engine* uc);

  // pc_services.cpp
  void interrupt(uc_engine* uc, uint32_t intno);
  void run_tick_handler();
};

uint32_t reg(uc_engine* uc, int id);
void set_reg(uc_engine* uc, int id, uint32_t value);
// Interrupt vector `vector` in the low memory's table, set to p.
void put_vector(std::vector<uint8_t>& memory, uint32_t vector, FarPointer p);

}  // namespace marquee::emulated_pc
