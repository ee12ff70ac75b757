// The BIOS and DOS side of the model PC: int 10h, 16h and 21h put on the
// machine's services, the answers the machine has no part for, and the 1Ch
// handler run on the second CPU inside the machine's tick.
#include <cstdio>

#include "host/emulated_pc/pc_state.h"
#include "hw/bios.h"

namespace marquee::emulated_pc {

namespace {

std::string hex2(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

void set_flag(uc_engine* uc, uint32_t flag, bool on) {
  const uint32_t flags = reg(uc, UC_X86_REG_EFLAGS);
  set_reg(uc, UC_X86_REG_EFLAGS, on ? flags | flag : flags & ~flag);
}

void tick_entry(void* context) { static_cast<EmulatedPc::State*>(context)->run_tick_handler(); }

}  // namespace

void EmulatedPc::State::interrupt(uc_engine* uc, uint32_t intno) {
  if (stop != Stop::none) {
    uc_emu_stop(uc);
    return;
  }
  const uint32_t ax = reg(uc, UC_X86_REG_AX);
  const uint32_t ah = ax >> 8;
  const uint32_t al = ax & 0xFF;
  const std::string service = "int " + hex2(intno) + "h AX=" + hex2(ah) + hex2(al) + "h";
  const auto unknown = [&] {
    fail(service + " at " + where(uc) + " is no service the show's PC gives");
  };

  if (intno == 0x10) {
    if (ah == 0x00) {
      guarded([&] { machine->set_video_mode(static_cast<uint8_t>(al)); });
    } else if (ax == 0x1130) {
      const auto selector = static_cast<uint8_t>(reg(uc, UC_X86_REG_BH));
      const uint8_t* font = nullptr;
      guarded([&] { font = machine->get_rom_font(selector); });
      // The machine's font is one of the three in the ROM: where it lies
      // there, and its height.
      uint32_t offset = 0x0000, height = 16;
      if (font == hw::bios_rom_font(2)) {
        offset = 0x1000;
        height = 14;
      } else if (font == hw::bios_rom_font(3)) {
        offset = 0x2000;
        height = 8;
      }
      set_reg(uc, UC_X86_REG_ES, k_font_segment);
      set_reg(uc, UC_X86_REG_BP, offset);
      set_reg(uc, UC_X86_REG_CX, height);
      set_reg(uc, UC_X86_REG_DL, 24);  // rows on the screen, less one
    } else if (ax == 0x1A00) {
      // Read display combination: a VGA BIOS answers AL=1Ah with BL the
      // active display, 08h a VGA with an analogue colour monitor; an EGA
      // or older BIOS leaves AL as it was.
      if (setup.vga) {
        set_reg(uc, UC_X86_REG_AL, 0x1A);
        set_reg(uc, UC_X86_REG_BX, 0x0008);
      }
    } else {
      unknown();
    }
    return;
  }

  if (intno == 0x16) {
    if (ah == 0x00 || ah == 0x01) {
      // The events due by now first (a key pushed at a capture among
      // them), then the keystroke at the head of the buffer.
      bool waiting = false;
      guarded([&] { waiting = machine->key_waiting(); });
      const hw::BiosState& bios = machine->bios();
      const uint16_t key = waiting ? bios.keys[bios.key_head] : 0;
      if (ah == 0x00) guarded([&] { machine->read_key(); });
      set_reg(uc, UC_X86_REG_AX, key);
      if (ah == 0x01) set_flag(uc, k_flags_zero, !waiting);
    } else {
      unknown();
    }
    return;
  }

  if (intno == 0x21) {
    const auto far_at = [&](int segment, int offset) {
      return FarPointer{static_cast<uint16_t>(reg(uc, segment)),
                        static_cast<uint16_t>(reg(uc, offset))};
    };
    if (ah == 0x02) {
      const auto c = static_cast<uint8_t>(reg(uc, UC_X86_REG_DL));
      guarded([&] { machine->write_char(c); });
      set_reg(uc, UC_X86_REG_AL, c);
    } else if (ah == 0x25 && al == 0x1C) {
      vector_1c = far_at(UC_X86_REG_DS, UC_X86_REG_DX);
      put_vector(memory, 0x1C, vector_1c);
      // The BIOS's own handler does nothing: the machine runs none.
      const FarPointer bios{k_bios_segment, k_bios_iret_offset};
      const hw::TickHandler handler =
          vector_1c == bios ? hw::TickHandler{} : hw::TickHandler{&tick_entry, this};
      guarded([&] { machine->set_tick_handler(handler); });
    } else if (ah == 0x35 && al == 0x1C) {
      guarded([&] { machine->get_tick_handler(); });
      set_reg(uc, UC_X86_REG_ES, vector_1c.segment);
      set_reg(uc, UC_X86_REG_BX, vector_1c.offset);
    } else if ((ah == 0x25 || ah == 0x35) && (al == 0x23 || al == 0x0D)) {
      // Ctrl+Break and the general-protection fault: DOS keeps them, the
      // machine has no part in them, and they cost nothing.
      FarPointer& vector = al == 0x23 ? vector_23 : vector_0d;
      if (ah == 0x25) {
        vector = far_at(UC_X86_REG_DS, UC_X86_REG_DX);
        put_vector(memory, al, vector);
      } else {
        set_reg(uc, UC_X86_REG_ES, vector.segment);
        set_reg(uc, UC_X86_REG_BX, vector.offset);
      }
    } else if (ah == 0x40 && reg(uc, UC_X86_REG_BX) == 2) {
      // Write to standard error: the refusals' one line.
      const uint32_t count = reg(uc, UC_X86_REG_CX);
      const uint32_t segment = reg(uc, UC_X86_REG_DS) & 0xFFFF;
      const uint32_t offset = reg(uc, UC_X86_REG_DX) & 0xFFFF;
      for (uint32_t i = 0; i < count; ++i)
        report.standard_error.push_back(
            memory[(segment * 16 + ((offset + i) & 0xFFFF)) % memory.size()]);
      set_reg(uc, UC_X86_REG_AX, count);
      set_flag(uc, k_flags_carry, false);
    } else if (ah == 0x4C) {
      guarded([&] { machine->exit_program(static_cast<uint8_t>(al)); });
      halt(Stop::ended);
    } else {
      unknown();
    }
    return;
  }
  unknown();
}

void EmulatedPc::State::run_tick_handler() {
  if (stop != Stop::none) return;
  if (in_handler) {
    fail("a tick inside the tick handler");
    return;
  }
  if ((reg(cpu, UC_X86_REG_CR0) & 1) != 0) {
    // The 1Ch vector is a real-mode far pointer; in protected mode the
    // interrupt would go through the program's IDT, which has no entry.
    fail("a tick with interrupts enabled in protected mode, at " + where(cpu));
    return;
  }
  // The interrupt comes between two of the program's instructions: its
  // registers, and FLAGS, CS and IP pushed on its stack, as the PC's
  // interrupt does. The handler returns to a stop of the engine's. It runs
  // on the second CPU because the machine calls it from inside one of the
  // first CPU's hooks, and Unicorn 2.0.1 does not support starting an
  // engine again from inside its own hook; both CPUs share the PC's
  // memory, so the handler sees and leaves what the program would.
  static constexpr int k_kept[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                   UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                                   UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,  UC_X86_REG_FS,
                                   UC_X86_REG_GS};
  static constexpr const char* k_names[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP",
                                            "ESP", "DS",  "ES",  "SS",  "FS",  "GS"};
  constexpr std::size_t k_count = sizeof k_kept / sizeof k_kept[0];
  uint32_t saved[k_count];
  for (std::size_t i = 0; i < k_count; ++i) {
    saved[i] = reg(cpu, k_kept[i]);
    set_reg(handler_cpu, k_kept[i], saved[i]);
  }
  const uint32_t flags = reg(cpu, UC_X86_REG_EFLAGS) & 0xFFFF;
  const uint32_t ss = reg(cpu, UC_X86_REG_SS) & 0xFFFF;
  const uint32_t esp = reg(cpu, UC_X86_REG_ESP);
  const uint32_t sp = (esp - 6) & 0xFFFF;
  const uint16_t frame[3] = {k_return_offset, k_bios_segment, static_cast<uint16_t>(flags)};
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t at = ss * 16 + ((sp + i) & 0xFFFF);
    if (at < 0x1000 || (at >= 0xA0000 && at < 0x100000) || at >= memory.size()) {
      fail("the tick comes with the stack at " + std::to_string(at) +
           ", outside conventional memory");
      return;
    }
    memory[at] = static_cast<uint8_t>(frame[i / 2] >> (8 * (i % 2)));
  }
  set_reg(handler_cpu, UC_X86_REG_ESP, (esp & 0xFFFF0000) | sp);
  set_reg(handler_cpu, UC_X86_REG_EFLAGS, flags & ~(k_flags_if | k_flags_trap));
  set_reg(handler_cpu, UC_X86_REG_CS, vector_1c.segment);

  in_handler = true;
  previous_handler = ~uint64_t{0};
  const uc_err err = uc_emu_start(handler_cpu, vector_1c.linear(), k_return_linear, 0, 0);
  in_handler = false;
  if (err != UC_ERR_OK) fail(std::string(uc_strerror(err)) + ", at " + where(handler_cpu));
  if (stop != Stop::none) return;
  if ((reg(handler_cpu, UC_X86_REG_CS) & 0xFFFF) != k_bios_segment ||
      (reg(handler_cpu, UC_X86_REG_EIP) & 0xFFFF) != k_return_offset) {
    fail("the tick handler stopped at " + where(handler_cpu) + " without its iret");
    return;
  }
  // A handler gives the program back every register as it found it.
  for (std::size_t i = 0; i < k_count; ++i)
    if (reg(handler_cpu, k_kept[i]) != saved[i]) {
      fail(std::string("the tick handler changed ") + k_names[i]);
      return;
    }
  if ((reg(handler_cpu, UC_X86_REG_EFLAGS) & 0xFFFF) != flags)
    fail("the tick handler changed FLAGS");
}

}  // namespace marquee::emulated_pc
