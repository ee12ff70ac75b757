// The PC the show runs on, as the DOS player has it: the real one. Each
// member the show calls is what a real-mode program does for it, with the
// data segment's limit raised to 4 GiB (unreal mode) so that a 32-bit
// offset reaches video memory, the ROM fonts and the data above the player.
// Offsets are from the player's load base; a physical address is reached
// through itself minus that base. The show's sources, compiled for DOS, see
// this header in place of the model's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/model_clock.h"

namespace marquee::hw {

// 32 bits: the player divides by it without a 64-bit division routine.
inline constexpr uint32_t k_timer_hz = 1193180;
inline constexpr uint32_t k_graphics_window = 0xA0000;
inline constexpr uint32_t k_text_window = 0xB8000;
inline constexpr uint8_t k_mode_graphics = 0x13;
inline constexpr uint8_t k_mode_text = 0x03;

enum class CopyOrder { ascending, descending };

// A timer-tick (1Ch) handler. The one that get_tick_handler returns names
// the vector in place as far_vector (segment in the high half) and no fn;
// setting it puts that vector back.
struct TickHandler {
  void (*fn)(void* context) = nullptr;
  void* context = nullptr;
  uint32_t far_vector = 0;
  bool operator==(const TickHandler&) const = default;
};

// The player's linear load base, set once by the start-up code.
extern "C" uint32_t dos_load_base;

// The model's time as the show's bus costs and waits make it; the tick
// handler's accesses are free, as on the model (dos_tick_step keeps it).
extern ModelClock model_clock;
inline constexpr uint32_t k_port_cost_units = 1;
inline constexpr uint32_t k_video_byte_cost_units = 8;

class Machine {
 public:
  void out8(uint16_t port, uint8_t value) {
    model_clock.charge(k_port_cost_units);
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
  }
  uint8_t in8(uint16_t port) {
    model_clock.charge(k_port_cost_units);
    return read_port(port);
  }
  void out8_repeat(uint16_t port, const uint8_t* values, uint32_t n) {
    model_clock.charge(n * k_port_cost_units);
    asm volatile("addr32 rep outsb" : "+S"(values), "+c"(n) : "d"(port) : "memory");
  }
  void in8_repeat(uint16_t port, uint8_t* values, uint32_t n) {
    model_clock.charge(n * k_port_cost_units);
    asm volatile("addr32 rep insb" : "+D"(values), "+c"(n) : "d"(port) : "memory");
  }
  void write_video(uint32_t phys, uint8_t value) {
    model_clock.charge(k_video_byte_cost_units);
    *at(phys) = value;
  }
  uint8_t read_video(uint32_t phys) {
    model_clock.charge(k_video_byte_cost_units);
    return *at(phys);
  }
  void copy_to_video(uint32_t phys, const uint8_t* src, uint32_t n,
                     CopyOrder order = CopyOrder::ascending);
  void copy_from_video(uint8_t* dst, uint32_t phys, uint32_t n);

  void disable_interrupts() { asm volatile("cli" : : : "memory"); }
  void enable_interrupts() { asm volatile("sti" : : : "memory"); }

  // Back at once while the model is still in the retrace, whatever the
  // card's 3DAh says (a real PC's work since the last wait outlasts the
  // card's retrace); otherwise a poll of its bit 3, vertical retrace, to
  // the start of the next one. The wait itself costs nothing.
  void wait_retrace();
  // The next interrupt, the timer's at the latest, ends the hlt.
  void wait_tick_change();

  void set_video_mode(uint8_t mode);
  const uint8_t* get_rom_font(uint8_t selector);
  // The dword at 0040:006Ch.
  uint32_t read_tick_count() { return *reinterpret_cast<volatile uint32_t*>(at(0x46C)); }
  bool key_waiting();
  void read_key();

  TickHandler get_tick_handler();
  void set_tick_handler(TickHandler handler);
  void write_char(uint8_t c);
  [[noreturn]] void exit_program(uint8_t code);

 private:
  static uint8_t read_port(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
  }
  static volatile uint8_t* at(uint32_t phys) {
    return reinterpret_cast<volatile uint8_t*>(phys - dos_load_base);
  }
};

}  // namespace marquee::hw
