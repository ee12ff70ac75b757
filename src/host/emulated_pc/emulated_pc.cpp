// The CPU side of the model PC: the engines, the memory map, and the hooks
// that put the program's port, memory and interrupt-flag traffic on the
// machine.
//
//   00000h-00FFFh  interrupt table and BIOS data, the tick count at 046Ch
//                  read live from the machine (each access a callback)
//   01000h-9FFFFh  conventional memory: the PSP and the program
//   A0000h-BFFFFh  the machine's video memory, one byte per access
//   C0000h-FFFFFh  ROM: the BIOS fonts, the BIOS's iret
#include "host/emulated_pc/emulated_pc.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "host/emulated_pc/pc_state.h"
#include "hw/bios.h"

namespace marquee::emulated_pc {

namespace {

constexpr uint32_t k_page_bytes = 0x1000;
constexpr uint32_t k_video_start = 0xA0000;
constexpr uint32_t k_video_bytes = 0x20000;
constexpr uint32_t k_rom_start = 0xC0000;
constexpr uint32_t k_tick_count_address = 0x46C;
constexpr uint16_t k_input_status_port = 0x3DA;

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

uint8_t byte_at(const EmulatedPc::State& s, uint64_t address) {
  return address < s.memory.size() ? s.memory[address] : 0;
}

// The address-size and repeat prefixes in front of the instruction at
// address.
struct Prefixes {
  bool address32 = false;
  bool operand32 = false;
  bool repeat = false;
  int segment = -1;     // the segment override's register, if any
  uint64_t opcode = 0;  // the address of the first byte past them
};

Prefixes prefixes_at(const EmulatedPc::State& s, uint64_t address) {
  Prefixes p;
  for (int i = 0; i < 15; ++i, ++address) {
    const uint8_t b = byte_at(s, address);
    if (b == 0x67) {
      p.address32 = true;
    } else if (b == 0x66) {
      p.operand32 = true;
    } else if (b == 0xF2 || b == 0xF3) {
      p.repeat = true;
    } else if (b == 0x26) {
      p.segment = UC_X86_REG_ES;
    } else if (b == 0x2E) {
      p.segment = UC_X86_REG_CS;
    } else if (b == 0x36) {
      p.segment = UC_X86_REG_SS;
    } else if (b == 0x3E) {
      p.segment = UC_X86_REG_DS;
    } else if (b == 0x64) {
      p.segment = UC_X86_REG_FS;
    } else if (b == 0x65) {
      p.segment = UC_X86_REG_GS;
    } else {
      break;
    }
  }
  p.opcode = address;
  return p;
}

// The engine calls the code hook of a repeated string instruction once an
// iteration and once more when the count has run out; that last call is no
// iteration.
bool repeat_finished(const EmulatedPc::State& s, uc_engine* uc, uint64_t address) {
  const Prefixes p = prefixes_at(s, address);
  if (!p.repeat) return false;
  const uint32_t count = reg(uc, UC_X86_REG_ECX);
  return (p.address32 ? count : count & 0xFFFF) == 0;
}

constexpr int k_register_by_number[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                         UC_X86_REG_EBX, UC_X86_REG_ESP, UC_X86_REG_EBP,
                                         UC_X86_REG_ESI, UC_X86_REG_EDI};

// A 286 in real mode reads FLAGS bits 12-15 back as 0.
void answer_older_cpu(uc_engine* uc) {
  set_reg(uc, UC_X86_REG_EAX, reg(uc, UC_X86_REG_EAX) & ~uint32_t{0xF000});
}

// In virtual-8086 mode the machine status word has PE, bit 0, set. The
// probe is smsw (0F 01 /4) into a register.
void answer_v86(EmulatedPc::State& s, uc_engine* uc, uint32_t probe) {
  const Prefixes p = prefixes_at(s, probe);
  const uint8_t modrm = byte_at(s, p.opcode + 2);
  if (byte_at(s, p.opcode) != 0x0F || byte_at(s, p.opcode + 1) != 0x01 || (modrm & 0xF8) != 0xE0) {
    s.fail("the virtual-8086 probe at " + hex(probe, 5) + "h is not smsw into a register");
    return;
  }
  const int id = k_register_by_number[modrm & 7];
  set_reg(uc, id, reg(uc, id) | 1);
}

void on_code(uc_engine* uc, uint64_t address, uint32_t /*size*/, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  if (s.stop != Stop::none) {
    uc_emu_stop(uc);
    return;
  }
  const bool handler = uc == s.handler_cpu;
  uint64_t& previous = handler ? s.previous_handler : s.previous_main;
  if (address != previous || !repeat_finished(s, uc, address)) {
    ++s.report.instructions;
    if (++s.since_machine > s.setup.hang_instructions) {
      s.fail("the program has run " + std::to_string(s.setup.hang_instructions) +
             " instructions without touching the PC, at " + s.where(uc) + ": it hangs");
      return;
    }
    if (handler) ++s.report.handler_instructions;
    if (address - s.image_start < s.by_offset.size()) ++s.by_offset[address - s.image_start];
  }
  if (!handler) {
    if (s.setup.older_than_386 && previous == s.probe_cpu_linear) answer_older_cpu(uc);
    if (s.setup.virtual_8086 && previous == s.probe_v86_linear)
      answer_v86(s, uc, *s.probe_v86_linear);
    // The interrupt flag as the previous instruction left it (cli, sti,
    // popf, iret): the machine holds a tick back while it is clear.
    const bool enabled = (reg(uc, UC_X86_REG_EFLAGS) & k_flags_if) != 0;
    if (enabled != s.interrupts_enabled) {
      s.interrupts_enabled = enabled;
      s.guarded([&] {
        if (enabled)
          s.machine->enable_interrupts();
        else
          s.machine->disable_interrupts();
      });
    }
    if (!s.report.protected_mode_entered && (reg(uc, UC_X86_REG_CR0) & 1) != 0) {
      // The trip to protected mode gives the data segments their flat
      // limits: from here on 32-bit offsets are the program's to use.
      s.report.protected_mode_entered = true;
      uc_hook_del(uc, s.segment_check);
    }
  }
  previous = address;
}

// Before the trip to protected mode every segment has a 64 KiB limit; an
// access past it is a general-protection fault on the PC, which neither
// the engine nor most emulators make. The engine does not say which
// segment an access went through: it is the instruction's override, or
// else one of those an access takes by default (DS; SS for the stack and
// BP; ES for a string's destination), and the access must lie within
// 64 KiB of its base.
void on_data_access(uc_engine* uc, uc_mem_type /*type*/, uint64_t address, int size,
                    int64_t /*value*/, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  if (s.stop != Stop::none || s.report.protected_mode_entered) return;
  const Prefixes p = prefixes_at(s, s.previous_main);
  const int defaults[] = {UC_X86_REG_DS, UC_X86_REG_SS, UC_X86_REG_ES};
  const int override_only[] = {p.segment};
  for (const int id :
       p.segment >= 0 ? std::span<const int>(override_only) : std::span<const int>(defaults)) {
    const uint64_t base = uint64_t{reg(uc, id) & 0xFFFF} * 16;
    if (address >= base && address + static_cast<uint64_t>(size) <= base + 0x10000) return;
  }
  s.fail("a data access at " + hex(static_cast<uint32_t>(address), 5) +
         "h lies past 64 KiB of its segment before the trip to protected mode, at " + s.where(uc));
}

uint32_t on_in(uc_engine* uc, uint32_t port, int size, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  s.note_port_access();
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    const auto p = static_cast<uint16_t>(port + static_cast<uint32_t>(i));
    uint8_t byte = 0xFF;
    if (p == k_input_status_port) {
      // The program polls for the retrace: the machine's wait, uncharged,
      // and the status it ends in (bit 3, vertical retrace; bit 0, display
      // disabled).
      if (s.in_handler) {
        s.fail("the tick handler waits for the retrace, at " + s.where(uc));
        return 0;
      }
      if (s.machine->in_retrace()) ++s.report.polls_in_retrace;
      if (s.setup.clock_offset) s.check_clock(uc);
      s.guarded([&] { s.machine->wait_retrace(); });
      byte = 0x09;
    } else {
      s.guarded([&] { byte = s.machine->in8(p); });
    }
    value |= uint32_t{byte} << (8 * i);
  }
  return value;
}

void on_out(uc_engine* /*uc*/, uint32_t port, int size, uint32_t value, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  s.note_port_access();
  for (int i = 0; i < size; ++i) {
    const auto p = static_cast<uint16_t>(port + static_cast<uint32_t>(i));
    const auto byte = static_cast<uint8_t>(value >> (8 * i));
    const uint64_t n = s.port_writes++;
    if (s.setup.log_port_writes) s.report.port_writes.push_back({p, byte});
    if (s.setup.late_port_write == n) {
      s.held_port_write.emplace(p, byte);
      continue;
    }
    s.guarded([&] { s.machine->out8(p, byte); });
    if (s.held_port_write) {
      const auto [held_port, held_value] = *s.held_port_write;
      s.held_port_write.reset();
      s.guarded([&] { s.machine->out8(held_port, held_value); });
    }
  }
}

uint64_t on_video_read(uc_engine* uc, uint64_t offset, unsigned size, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  if (!s.report.first_video_access) s.report.first_video_access = s.report.instructions;
  if (size != 1) {
    s.fail("a " + std::to_string(size) + "-byte read of video memory at " +
           hex(static_cast<uint32_t>(k_video_start + offset), 5) + "h, at " + s.where(uc) +
           ": the show reads it a byte at a time");
    return 0;
  }
  uint8_t value = 0xFF;
  s.guarded([&] { value = s.machine->read_video(static_cast<uint32_t>(k_video_start + offset)); });
  return value;
}

void on_video_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  if (!s.report.first_video_access) s.report.first_video_access = s.report.instructions;
  if (size != 1) {
    s.fail("a " + std::to_string(size) + "-byte write to video memory at " +
           hex(static_cast<uint32_t>(k_video_start + offset), 5) + "h, at " + s.where(uc) +
           ": the show writes it a byte at a time");
    return;
  }
  s.guarded([&] {
    s.machine->write_video(static_cast<uint32_t>(k_video_start + offset),
                           static_cast<uint8_t>(value));
  });
}

// The first page: the interrupt table and the BIOS data. Only the tick
// count is live; the program changes the vectors through DOS, so a write
// here is a stray pointer.
uint64_t on_low_read(uc_engine* /*uc*/, uint64_t offset, unsigned size, void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  uint8_t bytes[8] = {};
  const unsigned n = size < 8 ? size : 8;
  for (unsigned i = 0; i < n; ++i) bytes[i] = s.memory[(offset + i) & (k_page_bytes - 1)];
  if (offset < k_tick_count_address + 4 && offset + n > k_tick_count_address) {
    uint32_t ticks = 0;
    s.guarded([&] { ticks = s.machine->read_tick_count(); });
    for (unsigned i = 0; i < n; ++i) {
      const uint64_t at = offset + i;
      if (at >= k_tick_count_address && at < k_tick_count_address + 4)
        bytes[i] = static_cast<uint8_t>(ticks >> (8 * (at - k_tick_count_address)));
    }
  }
  uint64_t value = 0;
  for (unsigned i = 0; i < n; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

void on_low_write(uc_engine* uc, uint64_t offset, unsigned /*size*/, uint64_t /*value*/,
                  void* user) {
  auto& s = *static_cast<EmulatedPc::State*>(user);
  s.fail("a write to " + hex(static_cast<uint32_t>(offset), 5) +
         "h, the interrupt table or the BIOS data, at " + s.where(uc));
}

void on_interrupt(uc_engine* uc, uint32_t intno, void* user) {
  static_cast<EmulatedPc::State*>(user)->interrupt(uc, intno);
}

bool check(uc_err err, const char* what, std::string& error) {
  if (err == UC_ERR_OK) return true;
  error = std::string("Unicorn: ") + what + ": " + uc_strerror(err);
  return false;
}

// One CPU on the PC's memory, with every hook.
uc_engine* open_cpu(EmulatedPc::State& s, bool check_segments, std::string& error) {
  uc_engine* uc = nullptr;
  if (!check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "cannot open an x86 engine", error))
    return nullptr;
  // The oldest CPU the engine models, a 486: its cpuid, and no MMX or SSE
  // (the engine runs cmov on every model).
  uc_hook hook = 0;
  uint8_t* memory = s.memory.data();
  const bool ok =
      check(uc_ctl_set_cpu_model(uc, UC_CPU_X86_486), "cannot choose the 486", error) &&
      check(uc_mmio_map(uc, 0, k_page_bytes, on_low_read, &s, on_low_write, &s), "map", error) &&
      check(uc_mem_map_ptr(uc, k_page_bytes, k_video_start - k_page_bytes, UC_PROT_ALL,
                           memory + k_page_bytes),
            "map", error) &&
      check(uc_mmio_map(uc, k_video_start, k_video_bytes, on_video_read, &s, on_video_write, &s),
            "map", error) &&
      check(uc_mem_map_ptr(uc, k_rom_start, k_memory_bytes - k_rom_start,
                           UC_PROT_READ | UC_PROT_EXEC, memory + k_rom_start),
            "map", error) &&
      check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &s, 1, 0),
            "hook", error) &&
      check(uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &s, 1, 0,
                        UC_X86_INS_IN),
            "hook", error) &&
      check(uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &s, 1, 0,
                        UC_X86_INS_OUT),
            "hook", error) &&
      check(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &s, 1, 0),
            "hook", error) &&
      (!check_segments ||
       check(uc_hook_add(uc, &s.segment_check, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                         reinterpret_cast<void*>(on_data_access), &s, 1, 0),
             "hook", error));
  if (!ok) {
    uc_close(uc);
    return nullptr;
  }
  return uc;
}

}  // namespace

uint32_t reg(uc_engine* uc, int id) {
  uint32_t value = 0;
  uc_reg_read(uc, id, &value);
  return value;
}

void set_reg(uc_engine* uc, int id, uint32_t value) { uc_reg_write(uc, id, &value); }

void put_vector(std::vector<uint8_t>& memory, uint32_t vector, FarPointer p) {
  memory[vector * 4] = static_cast<uint8_t>(p.offset);
  memory[vector * 4 + 1] = static_cast<uint8_t>(p.offset >> 8);
  memory[vector * 4 + 2] = static_cast<uint8_t>(p.segment);
  memory[vector * 4 + 3] = static_cast<uint8_t>(p.segment >> 8);
}

EmulatedPc::State::~State() {
  if (handler_cpu != nullptr) uc_close(handler_cpu);
  if (cpu != nullptr) uc_close(cpu);
}

void EmulatedPc::State::fail(const std::string& why) {
  if (stop == Stop::none) report.fault = why;
  halt(Stop::fault);
}

void EmulatedPc::State::halt(Stop why) {
  if (stop == Stop::none) stop = why;
  if (cpu != nullptr) uc_emu_stop(cpu);
  if (handler_cpu != nullptr && in_handler) uc_emu_stop(handler_cpu);
}

std::string EmulatedPc::State::where(uc_engine* uc) const {
  // Inside an access's hook the engine's EIP may not be the instruction's
  // yet; the code hook saw the instruction's own address.
  const uint32_t cs = reg(uc, UC_X86_REG_CS) & 0xFFFF;
  const uint64_t at = uc == handler_cpu ? previous_handler : previous_main;
  const uint32_t ip = at >= uint64_t{cs} * 16 && at < uint64_t{cs} * 16 + 0x10000
                          ? static_cast<uint32_t>(at - uint64_t{cs} * 16)
                          : reg(uc, UC_X86_REG_EIP);
  return hex(cs, 4) + ":" + hex(ip, 4) + (uc == handler_cpu ? " in the tick handler" : "");
}

void EmulatedPc::State::note_port_access() {
  if (!report.first_port_access) report.first_port_access = report.instructions;
}

void EmulatedPc::State::check_clock(uc_engine* uc) {
  const uint64_t at = uint64_t{image_start} + *setup.clock_offset;
  if (at + 4 > memory.size()) {
    fail("the program's clock lies past the PC's memory");
    return;
  }
  uint32_t kept = 0;
  std::memcpy(&kept, memory.data() + at, 4);
  const uint64_t t = machine->now_units();
  if (kept == static_cast<uint32_t>(t)) return;
  if (report.clock_mismatches++ == 0)
    report.first_clock_mismatch = "at t = " + std::to_string(t) + " the program counted " +
                                  std::to_string(kept) + " (modulo 2^32), at " + where(uc);
}

EmulatedPc::EmulatedPc(std::unique_ptr<State> state) : state_(std::move(state)) {}
EmulatedPc::~EmulatedPc() = default;

std::unique_ptr<EmulatedPc> EmulatedPc::create(std::span<const uint8_t> exe, const PcSetup& setup,
                                               std::string& error) {
  auto s = std::make_unique<State>();
  s->setup = setup;
  if (!load_dos_program(exe, setup.psp_segment, setup.memory_end_segment, s->memory, s->loaded,
                        error))
    return nullptr;
  const uint32_t image = uint32_t{s->loaded.load_segment} * 16;
  s->image_start = image;
  if (setup.profile) s->by_offset.assign(s->loaded.image_bytes, 0);
  const auto probe = [&](const std::optional<uint32_t>& offset, bool wanted, const char* label,
                         std::optional<uint32_t>& linear) {
    if (offset && *offset < s->loaded.image_bytes) linear = image + *offset;
    if (wanted && !linear) {
      error = std::string("no ") + label + " in the program's image: the link map names none";
      return false;
    }
    return true;
  };
  if (!probe(setup.probe_cpu_offset, setup.older_than_386, "dos_probe_cpu", s->probe_cpu_linear) ||
      !probe(setup.probe_v86_offset, setup.virtual_8086, "dos_probe_v86", s->probe_v86_linear))
    return nullptr;

  // The ROM: the three fonts, and the BIOS's iret that 1Ch, 23h and 0Dh
  // point at until the program sets them.
  const struct {
    uint8_t selector;
    uint32_t offset, bytes;
  } fonts[] = {{6, 0x0000, 256 * 16}, {2, 0x1000, 256 * 14}, {3, 0x2000, 256 * 8}};
  for (const auto& f : fonts)
    std::memcpy(s->memory.data() + uint32_t{k_font_segment} * 16 + f.offset,
                hw::bios_rom_font(f.selector), f.bytes);
  s->memory[uint32_t{k_bios_segment} * 16 + k_bios_iret_offset] = 0xCF;
  for (const uint32_t vector : {0x0Du, 0x1Cu, 0x23u})
    put_vector(s->memory, vector, {k_bios_segment, k_bios_iret_offset});

  s->cpu = open_cpu(*s, true, error);
  if (s->cpu == nullptr) return nullptr;
  s->handler_cpu = open_cpu(*s, false, error);
  if (s->handler_cpu == nullptr) return nullptr;

  // The registers as DOS hands them over; AX and BX 0 (both drive letters
  // of the command line valid), interrupts enabled.
  const EntryRegisters& entry = s->loaded.entry;
  set_reg(s->cpu, UC_X86_REG_CS, entry.cs);
  set_reg(s->cpu, UC_X86_REG_SS, entry.ss);
  set_reg(s->cpu, UC_X86_REG_ESP, entry.sp);
  set_reg(s->cpu, UC_X86_REG_DS, entry.ds);
  set_reg(s->cpu, UC_X86_REG_ES, entry.es);
  set_reg(s->cpu, UC_X86_REG_EFLAGS, 0x0202);
  return std::unique_ptr<EmulatedPc>(new EmulatedPc(std::move(s)));
}

void EmulatedPc::run(hw::Machine& machine) {
  State& s = *state_;
  if (s.ran) {
    s.fail("the program has already run");
    throw hw::RunStopped{};
  }
  s.ran = true;
  s.machine = &machine;
  uint32_t begin = uint32_t{s.loaded.entry.cs} * 16 + s.loaded.entry.ip;
  for (;;) {
    const uc_err err = uc_emu_start(s.cpu, begin, k_return_linear, 0, 0);
    if (err != UC_ERR_OK) s.fail(std::string(uc_strerror(err)) + ", at " + s.where(s.cpu));
    if (s.stop != Stop::none) break;
    if (byte_at(s, s.previous_main) != 0xF4) {
      s.fail("the program ran into the BIOS at F000:FFF0");
      break;
    }
    // hlt: the CPU sleeps until the next interrupt, the timer's tick.
    if (!s.interrupts_enabled) {
      s.fail("hlt with interrupts disabled, at " + s.where(s.cpu) + ": the PC hangs here");
      break;
    }
    s.guarded([&] { machine.wait_tick_change(); });
    if (s.stop != Stop::none) break;
    begin = (reg(s.cpu, UC_X86_REG_CS) & 0xFFFF) * 16 + (reg(s.cpu, UC_X86_REG_EIP) & 0xFFFF);
  }
  if (s.stop != Stop::ended) throw hw::RunStopped{};
}

const PcReport& EmulatedPc::report() const { return state_->report; }
uint64_t EmulatedPc::instructions() const { return state_->report.instructions; }
const std::vector<uint64_t>& EmulatedPc::instructions_by_offset() const {
  return state_->by_offset;
}

}  // namespace marquee::emulated_pc
