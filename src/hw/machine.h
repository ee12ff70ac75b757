// The PC the show runs on: VGA, PIT channel 2 and speaker, BIOS and DOS,
// driven by one integer clock. The machine is the bus, the clock and its
// events; what the BIOS and DOS keep, and their services, are in hw/bios.h
// and hw/dos.h, and the program reaches them through the machine.
//
// Time t counts sixteenths of a timer input clock (1,193,180 Hz). Only the
// bus takes time: 1 unit per port access, 8 per byte of video memory.
// Besides that, time moves only in the waits. Timer tick n falls at
// 16 * 65536 * n; vertical retrace k starts at R(k) = floor(k * 16 * 1193180
// / 70) and lasts 1216 units. Frame k is captured at R(k) for k >= 1; a tick
// due at the same instant runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hw/bios.h"
#include "hw/dos.h"
#include "hw/pit.h"
#include "hw/vga.h"

namespace marquee::hw {

inline constexpr uint64_t k_timer_hz = 1193180;
inline constexpr uint64_t k_units_per_second = 16 * k_timer_hz;
inline constexpr uint64_t k_units_per_tick = 16 * 65536;
inline constexpr uint64_t k_retrace_units = 16 * 76;
inline constexpr uint64_t k_port_cost_units = 1;
inline constexpr uint64_t k_video_byte_cost_units = 8;

constexpr uint64_t retrace_start(uint64_t k) { return k * k_units_per_second / 70; }
constexpr uint64_t tick_time(uint64_t n) { return n * k_units_per_tick; }

inline constexpr uint32_t k_graphics_window = 0xA0000;
inline constexpr uint32_t k_text_window = 0xB8000;

// The order in which a block copy writes its bytes: from phys up to
// phys + n - 1, or from phys + n - 1 down to phys.
enum class CopyOrder { ascending, descending };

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
  // n writes or reads of one VGA port, each exactly as out8 or in8 would do
  // it, in order; between events they run without looking at the clock.
  void out8_repeat(uint16_t port, const uint8_t* values, uint32_t n);
  void in8_repeat(uint16_t port, uint8_t* values, uint32_t n);
  void write_video(uint32_t phys, uint8_t value);
  uint8_t read_video(uint32_t phys);
  // Block copies, byte by byte in the order given; byte i of src goes to
  // phys + i and costs what write_video does. src is not video memory.
  void copy_to_video(uint32_t phys, const uint8_t* src, uint32_t n,
                     CopyOrder order = CopyOrder::ascending);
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

  // BIOS services (hw/bios.h). Each call of the program first handles the
  // events due by now; push_key is the keyboard, which the host works.
  void set_video_mode(uint8_t mode);
  const uint8_t* get_rom_font(uint8_t selector);
  uint32_t read_tick_count();  // the dword at 0040:006Ch
  bool key_waiting();
  void read_key();
  void push_key(uint16_t key);
  std::size_t keys_buffered() const { return bios_.key_count; }
  // How often the program has asked whether a key is waiting: a host that
  // wants to know when the show's main loop began watches it grow.
  uint64_t key_polls() const { return key_polls_; }

  // DOS services (hw/dos.h), each after the events due by now.
  TickHandler get_tick_handler();
  void set_tick_handler(TickHandler handler);
  void write_char(uint8_t c);
  void exit_program(uint8_t code);

  // Host side.
  void request_stop() { stop_requested_ = true; }
  // After the program's end: captures up to the first R(k) past it.
  void run_final_captures();
  bool ended() const { return dos_.ended; }
  uint8_t exit_code() const { return dos_.exit_code; }
  const std::vector<uint8_t>& standard_output() const { return dos_.standard_output; }
  uint8_t video_mode() const { return bios_.video_mode; }
  bool in_retrace() const { return in_retrace_at(t_); }
  SpeakerState speaker() const { return pit_.speaker(); }
  uint32_t cursor_row() const { return bios_.cursor_row; }
  uint32_t cursor_column() const { return bios_.cursor_column; }
  // The card to write to by hand, for tests and tools that set it up. What
  // is written through it passes the write notes by, so taking it turns
  // them off: every later capture from this machine compares the whole
  // screen and DAC.
  Vga& untracked_vga() {
    vga_.notes.lose_track();
    return vga_;
  }
  const Vga& vga() const { return vga_; }
  const WriteNotes& write_notes() const { return vga_.notes; }
  const BiosState& bios() const { return bios_; }
  const DosState& dos() const { return dos_; }

  static bool in_retrace_at(uint64_t t);
  static uint64_t frame_at(uint64_t t);  // largest k with R(k) <= t

 private:
  void advance(uint64_t cost);
  uint32_t accesses_before_next_event(uint32_t n) const;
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

  Vga vga_;
  Pit pit_;
  BiosState bios_;
  DosState dos_;
  MachineObserver* observer_ = nullptr;

  uint64_t t_ = 0;
  uint64_t next_tick_n_ = 1;
  uint64_t next_capture_k_ = 1;
  uint64_t next_event_t_ = 0;
  bool interrupts_enabled_ = true;
  bool tick_pending_ = false;
  bool in_handler_ = false;
  bool stop_requested_ = false;
  uint64_t last_capture_t_ = 0;
  uint64_t key_polls_ = 0;
};

}  // namespace marquee::hw
