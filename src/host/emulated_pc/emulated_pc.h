// The model PC with an x86 CPU: a DOS program (an MZ EXE) runs instruction
// by instruction in the Unicorn engine, and Marquee's own hw::Machine is
// everything around the CPU: its ports, its video memory, its BIOS and DOS,
// its clock. What the program does on the bus is what the machine sees, so
// a DOS build of the show can be held to the frames of the show run
// directly on the machine. For tests and benchmarks only (Unicorn is GPL).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/machine.h"

namespace marquee::emulated_pc {

// What the PC is: where DOS puts the program, and the answers that make it
// a PC the program must refuse.
struct PcSetup {
  uint16_t psp_segment = 0x0800;
  // The word at PSP:0002h, the first paragraph past the program's memory.
  uint16_t memory_end_segment = 0xA000;
  // int 10h AX=1A00h answered as a VGA BIOS does; else as an EGA's does.
  bool vga = true;
  // The two answers no CPU model gives, made at labels of the program's
  // link map (offsets in its load image): FLAGS read back at
  // probe_cpu_offset lose bits 12-15 (a 286 in real mode), and the
  // machine status word read at probe_v86_offset has bit 0 set.
  std::optional<uint32_t> probe_cpu_offset;
  std::optional<uint32_t> probe_v86_offset;
  bool older_than_386 = false;
  bool virtual_8086 = false;
  // A broken PC for the tests of the comparison: the n-th port write (from
  // 0) reaches the machine only after the write that follows it.
  std::optional<uint64_t> late_port_write;
  // Whether the report keeps every port write, in order.
  bool log_port_writes = false;
  // Whether the PC counts instructions by their offset in the load image.
  bool profile = false;
  // Where in the load image the program keeps its own count of the
  // machine's time (a dword, modulo 2^32), if it does: at each read of 3DAh
  // it must be the machine's time.
  std::optional<uint32_t> clock_offset;
  // A program that runs this many instructions without a port, video
  // memory, the tick count, a service or a halt has hung: on the model no
  // time passes, so no capture or key would ever come.
  uint64_t hang_instructions = 200000000;
};

struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
};

struct PcReport {
  // Why the run was cut short by the PC: an access or a service a DOS PC
  // would not give the program. Empty when it ran as a PC runs it.
  std::string fault;
  std::vector<uint8_t> standard_error;  // int 21h AH=40h to handle 2
  uint64_t instructions = 0;            // every rep iteration one
  uint64_t handler_instructions = 0;    // of those, in the tick handler
  // The instruction count at the program's first port access and first
  // video memory access, when it made one.
  std::optional<uint64_t> first_port_access;
  std::optional<uint64_t> first_video_access;
  bool protected_mode_entered = false;
  std::vector<PortWrite> port_writes;  // with log_port_writes
  // Reads of 3DAh while the machine was in a retrace. The machine goes on
  // at once there, but a real card's retrace is over long before the
  // program's next wait: a real PC that polls there waits a whole frame.
  uint64_t polls_in_retrace = 0;
  // With clock_offset: the reads of 3DAh at which the program's count
  // differed from the machine's time, and the first of them.
  uint64_t clock_mismatches = 0;
  std::string first_clock_mismatch;
};

class EmulatedPc {
 public:
  // A PC with exe loaded as DOS loads it. Null, with a message, when the
  // program cannot be loaded or Unicorn cannot be started.
  static std::unique_ptr<EmulatedPc> create(std::span<const uint8_t> exe, const PcSetup& setup,
                                            std::string& error);
  ~EmulatedPc();
  EmulatedPc(const EmulatedPc&) = delete;
  EmulatedPc& operator=(const EmulatedPc&) = delete;

  // Runs the program on machine until it ends (int 21h AH=4Ch). Throws
  // hw::RunStopped when the machine's host stops the run and when the PC
  // faults (report().fault says why). Runs once.
  void run(hw::Machine& machine);

  const PcReport& report() const;
  // The instructions run so far, for a host that counts them per frame;
  // with PcSetup::profile, those at each offset of the load image.
  uint64_t instructions() const;
  const std::vector<uint64_t>& instructions_by_offset() const;

  struct State;

 private:
  explicit EmulatedPc(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace marquee::emulated_pc
