// The PC the show runs on: VGA, PIT channel 2 and speaker, BIOS and DOS,
// driven by one integer clock.
//
// Time t counts sixteenths of a timer input clock (1,193,180 Hz). Only the
// bus takes time: 1 unit per port access, 8 per byte of video memory.
// Besides that, time moves only in the waits. Timer tick n falls at
// 16 * 65536 * n; vertical retrace k starts at R(k) = floor(k * 16 * 1193180
// / 70) and lasts 1216 units. Frame k is captured at R(k) for k >= 1; a tick
// due at the same instant runs first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hw/pit.h"
#include "hw/vga.h"

namespace marquee::hw {

inline constexpr uint64_t k_timer_hz = 1193180;
inline constexpr uint64_t k_units_per_second = 16 * k_timer_hz;
inline constexpr uint64_t k_units_per_tick = 16 * 65536;
inline constexpr uint64_t k_retrace_units = 16 * 76;
inline constexpr uint64_t k_port_cost_units = 1;
inline constexpr uint64_t k_video_byte_cost_units = 8;
inline constexpr uint32_t k_ticks_per_day = 1573040;

constexpr uint64_t retrace_start(uint64_t k) { return k * k_units_per_second / 70; }
constexpr uint64_t tick_time(uint64_t n) { return n * k_units_per_tick; }

inline constexpr uint32_t k_graphics_window = 0xA0000;
inline constexpr uint32_t k_text_window = 0xB8000;

inline constexpr uint8_t k_mode_graphics = 0x13;
inline constexpr uint8_t k_mode_text = 0x03;

// A timer-tick (1Ch) handler: on the PC a segment:offset pair.
struct TickHandler {
  void (*fn)(void* context) = nullptr;
  void* context = nullptr;
  bool operator==(const TickHandler&) const = default;
};

class Machine;

// What a host sees of a running machine.
class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  // Frame k taken at R(k). Keys pushed here enter the buffer right after it.
  virtual void on_capture(Machine& machine, uint32_t frame, uint64_t t_units) = 0;
  // Every change of the speaker's gate bits or divisor.
  virtual void on_speaker(uint64_t /*t_units*/, SpeakerState /*state*/) {}
};

// Thrown out of the machine when the host has asked the run to stop.
struct RunStopped {};

class Machine {
 public:
  explicit Machine(uint32_t bios_ticks = 0);

  void set_observer(MachineObserver* observer) { observer_ = observer; }
  uint64_t now_units() const { return t_; }

  // Bus.
  void out8(uint16_t port, uint8_t value);
  uint8_t in8(uint16_t port);
  void write_video(uint32_t phys, uint8_t value);
  uint8_t read_video(uint32_t phys);
  // Block copies, byte by byte in the order given: ascending addresses, or
  // descending from phys + n - 1 down to phys.
  void copy_to_video(uint32_t phys, const uint8_t* src, uint32_t n);
  void copy_to_video_descending(uint32_t phys, const uint8_t* src, uint32_t n);
  void copy_from_video(uint8_t* dst, uint32_t phys, uint32_t n);

  // Interrupt flag. A tick falling due while it is clear is handled when it
  // is set again.
  void disable_interrupts() {
    zero_cost_point();
    interrupts_enabled_ = false;
  }
  void enable_interrupts();

  // Waits.
  void wait_retrace();
  void wait_tick_change();

  // BIOS.
  void set_video_mode(uint8_t mode);
  const uint8_t* get_rom_font(uint8_t selector);
  uint32_t read_tick_count();  // the dword at 0040:006Ch
  bool key_waiting();
  void read_key();
  void push_key(uint16_t key);
  std::size_t keys_buffered() const { return key_count_; }

  // DOS.
  TickHandler get_tick_handler();
  void set_tick_handler(TickHandler handler);
  void write_char(uint8_t c);
  void exit_program(uint8_t code);

  // Host side.
  void request_stop() { stop_requested_ = true; }
  // After the program's end: captures up to the first R(k) past it.
  void run_final_captures();
  bool ended() const { return ended_; }
  uint8_t exit_code() const { return exit_code_; }
  const std::vector<uint8_t>& standard_output() const { return standard_output_; }
  uint8_t video_mode() const { return video_mode_; }
  bool in_retrace() const { return in_retrace_at(t_); }
  SpeakerState speaker() const { return pit_.speaker(); }
  uint32_t cursor_row() const { return cursor_row_; }
  uint32_t cursor_column() const { return cursor_column_; }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }

  static bool in_retrace_at(uint64_t t);
  static uint64_t frame_at(uint64_t t);  // largest k with R(k) <= t

 private:
  void advance(uint64_t cost);
  void run_events_through(uint64_t t);
  void run_next_event();
  void run_tick();
  void tick_body();
  void run_capture();
  // Events due by now are handled before the program's zero-cost work;
  // inside the tick handler nothing else runs.
  void zero_cost_point() {
    if (!in_handler_) run_events_through(t_);
  }
  void note_speaker_change();
  void power_on_screen();

  Vga vga_;
  Pit pit_;
  MachineObserver* observer_ = nullptr;

  uint64_t t_ = 0;
  uint64_t next_tick_n_ = 1;
  uint64_t next_capture_k_ = 1;
  uint64_t next_event_t_ = 0;
  bool interrupts_enabled_ = true;
  bool tick_pending_ = false;
  bool in_handler_ = false;
  bool stop_requested_ = false;

  uint32_t bios_ticks_ = 0;
  std::array<uint16_t, 15> keys_{};
  std::size_t key_head_ = 0;
  std::size_t key_count_ = 0;
  TickHandler tick_handler_{};
  uint8_t video_mode_ = k_mode_text;
  uint32_t cursor_row_ = 0;
  uint32_t cursor_column_ = 0;

  std::vector<uint8_t> standard_output_;
  bool ended_ = false;
  uint8_t exit_code_ = 0;
  uint64_t end_t_ = 0;
  uint64_t last_capture_t_ = 0;
};

}  // namespace marquee::hw
