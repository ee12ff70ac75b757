#include "hw/machine.h"

#include "services.h"

namespace marquee::dos {

uint16_t own_segment() { return static_cast<uint16_t>(hw::dos_load_base >> 4); }

DosRegisters registers(uint32_t eax) {
  DosRegisters r;
  r.eax = eax;
  r.ds = r.es = own_segment();
  return r;
}

const uint8_t* far_pointer(uint16_t segment, uint16_t offset) {
  return reinterpret_cast<const uint8_t*>((uint32_t{segment} << 4) + offset - hw::dos_load_base);
}

void write_error(const char* text, uint16_t n) {
  DosRegisters r = registers(0x4000);
  r.ebx = 2;
  r.ecx = n;
  r.edx = reinterpret_cast<uint32_t>(text);
  dos_int21(&r);
}

namespace {

// The show's tick handler while vector 1Ch points at the player.
hw::TickHandler tick_handler;
// While it does, the vector it replaced, to put back on the way out.
bool tick_hooked = false;
bool vector_seen = false;
uint32_t replaced_vector = 0;

void set_vector_1c(uint32_t far_vector) {
  DosRegisters r = registers(0x251C);
  r.ds = static_cast<uint16_t>(far_vector >> 16);
  r.edx = far_vector & 0xFFFF;
  dos_int21(&r);
}

}  // namespace

}  // namespace marquee::dos

using marquee::dos::DosRegisters;
using marquee::dos::registers;

extern "C" void dos_tick_step() {
  // On the model the tick handler's port accesses take no time.
  const uint32_t t = marquee::hw::model_clock.t;
  const marquee::hw::TickHandler h = marquee::dos::tick_handler;
  if (h.fn != nullptr) h.fn(h.context);
  marquee::hw::model_clock.t = t;
}

namespace marquee::hw {

ModelClock model_clock;

void Machine::copy_to_video(uint32_t phys, const uint8_t* src, uint32_t n, CopyOrder order) {
  if (n == 0) return;
  model_clock.charge(n * k_video_byte_cost_units);
  uint8_t* dst = const_cast<uint8_t*>(at(phys));
  // Byte moves: the card takes video memory a byte at a time.
  if (order == CopyOrder::ascending) {
    asm volatile("addr32 rep movsb" : "+S"(src), "+D"(dst), "+c"(n) : : "memory");
  } else {
    src += n - 1;
    dst += n - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+S"(src), "+D"(dst), "+c"(n) : : "memory");
  }
}

void Machine::copy_from_video(uint8_t* dst, uint32_t phys, uint32_t n) {
  model_clock.charge(n * k_video_byte_cost_units);
  const uint8_t* src = const_cast<const uint8_t*>(at(phys));
  asm volatile("addr32 rep movsb" : "+S"(src), "+D"(dst), "+c"(n) : : "memory");
}

void Machine::wait_retrace() {
  if (model_clock.in_retrace()) return;
  while ((read_port(0x3DA) & 0x08) == 0) {
  }
  model_clock.to_next_retrace();
}

void Machine::wait_tick_change() {
  asm volatile("sti\n\thlt" : : : "memory");
  model_clock.to_next_tick();
}

void Machine::set_video_mode(uint8_t mode) {
  DosRegisters r = registers(mode);
  dos_int10(&r);
}

const uint8_t* Machine::get_rom_font(uint8_t selector) {
  DosRegisters r = registers(0x1130);
  r.ebx = uint32_t{selector} << 8;
  dos_int10(&r);
  return dos::far_pointer(r.es, static_cast<uint16_t>(r.ebp));
}

bool Machine::key_waiting() {
  DosRegisters r = registers(0x0100);
  dos_int16(&r);
  // ZF clear: a keystroke is waiting.
  return (r.flags & 0x40) == 0;
}

void Machine::read_key() {
  DosRegisters r = registers(0x0000);
  dos_int16(&r);
}

TickHandler Machine::get_tick_handler() {
  DosRegisters r = registers(0x351C);
  dos_int21(&r);
  TickHandler h;
  h.far_vector = (uint32_t{r.es} << 16) | (r.ebx & 0xFFFF);
  if (!dos::tick_hooked) {
    dos::replaced_vector = h.far_vector;
    dos::vector_seen = true;
  }
  return h;
}

void Machine::set_tick_handler(TickHandler handler) {
  if (handler.fn == nullptr) {
    dos::set_vector_1c(handler.far_vector);
    dos::tick_handler = handler;
    dos::tick_hooked = false;
    return;
  }
  // The handler is in place before the vector points at it.
  disable_interrupts();
  dos::tick_handler = handler;
  enable_interrupts();
  dos::set_vector_1c((uint32_t{dos::own_segment()} << 16) |
                     static_cast<uint16_t>(reinterpret_cast<uint32_t>(&dos_int1c)));
  dos::tick_hooked = true;
}

void Machine::write_char(uint8_t c) {
  DosRegisters r = registers(0x0200);
  r.edx = c;
  dos_int21(&r);
}

void Machine::exit_program(uint8_t code) {
  // The show puts the vector back, silences the speaker and sets the text
  // mode before it ends; a way out that did not still leaves the PC so.
  if (dos::tick_hooked && dos::vector_seen) {
    dos::set_vector_1c(dos::replaced_vector);
    out8(0x61, static_cast<uint8_t>(in8(0x61) & ~0x03));
    set_video_mode(k_mode_text);
  }
  dos_exit(code);
}

}  // namespace marquee::hw
