#include "hw/machine.h"

#include <algorithm>
#include <cstring>

namespace marquee::hw {

Machine::Machine(uint32_t bios_ticks) {
  bios_power_on(bios_, vga_, bios_ticks);
  dos_.standard_output.reserve(256);
  next_event_t_ = std::min(tick_time(next_tick_n_), retrace_start(next_capture_k_));
}

bool Machine::in_retrace_at(uint64_t t) { return t < retrace_start(frame_at(t)) + k_retrace_units; }

uint64_t Machine::frame_at(uint64_t t) {
  // The floor in R(k) can leave this quotient one short: t = 272,726 gives 0 although R(1) =
  // 272,726, so the loops settle k.
  uint64_t k = t * 70 / k_units_per_second;
  while (retrace_start(k + 1) <= t) ++k;
  while (k > 0 && retrace_start(k) > t) --k;
  return k;
}

// ---- events -------------------------------------------------------------

void Machine::run_next_event() {
  if (tick_time(next_tick_n_) <= retrace_start(next_capture_k_))
    run_tick();
  else
    run_capture();
  next_event_t_ = std::min(tick_time(next_tick_n_), retrace_start(next_capture_k_));
}

void Machine::run_tick() {
  t_ = tick_time(next_tick_n_++);
  if (!interrupts_enabled_) {
    // One flag holds the tick: two that fall due with interrupts off are handled as one.
    tick_pending_ = true;
    return;
  }
  tick_body();
}

void Machine::tick_body() {
  // int 08h counts the tick, then calls the 1Ch vector.
  bios_timer_tick(bios_);
  const TickHandler handler = dos_.tick_vector;
  if (handler.fn != nullptr) {
    // The handler runs on the one thread of the machine; its port accesses
    // take no time.
    in_handler_ = true;
    handler.fn(handler.context);
    in_handler_ = false;
  }
}

void Machine::run_capture() {
  t_ = retrace_start(next_capture_k_);
  const auto frame = static_cast<uint32_t>(next_capture_k_++);
  last_capture_t_ = t_;
  if (observer_ != nullptr) observer_->on_capture(*this, frame, t_);
  // A stop takes effect only here, after the observer has seen the frame, and unwinds whatever
  // call moved the clock.
  if (stop_requested_) throw RunStopped{};
}

void Machine::advance(uint64_t cost) {
  // Fixed before the loop because each event sets t_ to its own time. An event exactly at target
  // stays due, so the access ends first.
  const uint64_t target = t_ + cost;
  while (next_event_t_ < target) run_next_event();
  t_ = target;
}

void Machine::run_events_through(uint64_t t) {
  while (next_event_t_ <= t) run_next_event();
  t_ = t;
}

void Machine::enable_interrupts() {
  interrupts_enabled_ = true;
  if (!tick_pending_) return;
  // The held tick comes after any capture due at this same instant.
  run_events_through(t_);
  tick_pending_ = false;
  tick_body();
}

// ---- bus ----------------------------------------------------------------

void Machine::out8(uint16_t port, uint8_t value) {
  if (!in_handler_) advance(k_port_cost_units);
  if (port == 0x42 || port == 0x43 || port == 0x61) {
    if (pit_.write_port(port, value)) note_speaker_change();
  } else {
    vga_.write_port(port, value);
  }
}

uint8_t Machine::in8(uint16_t port) {
  if (!in_handler_) advance(k_port_cost_units);
  if (port == 0x42 || port == 0x43 || port == 0x61) return pit_.read_port(port);
  return vga_.read_port(port, in_retrace_at(t_));
}

uint32_t Machine::accesses_before_next_event(uint32_t n) const {
  // An access at t ends at t + cost, and events due before its end run
  // first; the accesses that end at or before the next event need no look.
  if (in_handler_) return n;
  if (next_event_t_ <= t_) return 0;
  // With the event 5 units ahead, 5 one-unit accesses fit: the fifth ends just at the event and
  // comes before it.
  const uint64_t room = (next_event_t_ - t_) / k_port_cost_units;
  return room < n ? static_cast<uint32_t>(room) : n;
}

void Machine::out8_repeat(uint16_t port, const uint8_t* values, uint32_t n) {
  uint32_t i = 0;
  while (i < n) {
    const uint32_t run = accesses_before_next_event(n - i);
    if (run == 0) {
      out8(port, values[i++]);
      continue;
    }
    // These writes go straight to the card and are not given the time, so the clock can move for
    // the whole run at once.
    if (!in_handler_) t_ += uint64_t{run} * k_port_cost_units;
    for (const uint32_t end = i + run; i < end; ++i) vga_.write_port(port, values[i]);
  }
}

void Machine::in8_repeat(uint16_t port, uint8_t* values, uint32_t n) {
  uint32_t i = 0;
  while (i < n) {
    const uint32_t run = accesses_before_next_event(n - i);
    if (run == 0) {
      values[i++] = in8(port);
      continue;
    }
    for (const uint32_t end = i + run; i < end; ++i) {
      // A read depends on the time through the retrace state, so the clock moves before each one.
      if (!in_handler_) t_ += k_port_cost_units;
      values[i] = vga_.read_port(port, in_retrace_at(t_));
    }
  }
}

void Machine::note_speaker_change() {
  if (observer_ != nullptr) observer_->on_speaker(t_, pit_.speaker());
}

void Machine::write_video(uint32_t phys, uint8_t value) {
  advance(k_video_byte_cost_units);
  const int32_t index = vga_.memory_index_for_write(phys);
  if (index < 0) return;
  if (vga_.planar_write()) {
    for (int plane = 0; plane < 4; ++plane)
      if ((vga_.sequencer[2] >> plane) & 1) {
        vga_.memory[index + plane] = value;
        vga_.notes.memory_written(static_cast<uint32_t>(index + plane));
      }
  } else if (vga_.plane_enabled(index)) {
    vga_.memory[index] = value;
    vga_.notes.memory_written(static_cast<uint32_t>(index));
  }
}

uint8_t Machine::read_video(uint32_t phys) {
  advance(k_video_byte_cost_units);
  const int32_t index = vga_.memory_index_for_read(phys);
  return index < 0 ? 0xFF : vga_.memory[index];
}

namespace {

// Whether n bytes from phys are plain chain-4 memory that a block copy can
// move directly.
bool linear_span(const Vga& vga, uint32_t phys, uint32_t n) {
  if (!vga.chain4() || (vga.sequencer[2] & 0x0F) != 0x0F) return false;
  const int32_t first = vga.memory_index_for_write(phys);
  const int32_t last = vga.memory_index_for_write(phys + n - 1);
  return first >= 0 && last >= 0 && last - first == static_cast<int32_t>(n - 1);
}

}  // namespace

void Machine::copy_to_video(uint32_t phys, const uint8_t* src, uint32_t n, CopyOrder order) {
  if (n == 0) return;
  // The k-th byte written, in the order asked for, is byte at(k) of the block.
  const bool descending = order == CopyOrder::descending;
  const auto at = [=](uint32_t k) { return descending ? n - 1 - k : k; };
  if (!linear_span(vga_, phys, n)) {
    for (uint32_t k = 0; k < n; ++k) write_video(phys + at(k), src[at(k)]);
    return;
  }
  const auto base = static_cast<uint32_t>(vga_.memory_index_for_write(phys));
  uint8_t* dst = vga_.memory.data() + base;
  uint32_t done = 0;
  while (done < n) {
    // Bytes that complete at or before the next event are written before it,
    // all at once: nothing sees the memory until that event.
    const uint64_t room = (next_event_t_ - t_) / k_video_byte_cost_units;
    const auto m = static_cast<uint32_t>(std::min<uint64_t>(room, n - done));
    if (m == 0) {
      advance(k_video_byte_cost_units);
      dst[at(done)] = src[at(done)];
      vga_.notes.memory_written(base + at(done));
      ++done;
      continue;
    }
    const uint32_t first = descending ? n - done - m : done;
    std::memcpy(dst + first, src + first, m);
    vga_.notes.memory_written(base + first, m);
    t_ += m * k_video_byte_cost_units;
    done += m;
  }
}

void Machine::copy_from_video(uint8_t* dst, uint32_t phys, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = read_video(phys + i);
}

// ---- waits --------------------------------------------------------------

void Machine::wait_retrace() {
  // Inside a retrace the clock stays put; otherwise the capture at the next retrace start is taken
  // before this returns.
  const uint64_t target = in_retrace_at(t_) ? t_ : retrace_start(frame_at(t_) + 1);
  run_events_through(target);
}

void Machine::wait_tick_change() { run_events_through(std::max(t_, tick_time(next_tick_n_))); }

// ---- BIOS ---------------------------------------------------------------

void Machine::set_video_mode(uint8_t mode) {
  // A capture due at this instant must be taken before the mode changes.
  zero_cost_point();
  bios_set_video_mode(bios_, vga_, mode);
}

const uint8_t* Machine::get_rom_font(uint8_t selector) {
  zero_cost_point();
  return bios_rom_font(selector);
}

uint32_t Machine::read_tick_count() {
  zero_cost_point();
  return bios_.tick_count;
}

bool Machine::key_waiting() {
  zero_cost_point();
  ++key_polls_;
  return bios_key_waiting(bios_);
}

void Machine::read_key() {
  zero_cost_point();
  bios_read_key(bios_);
}

// No events are run first: on_capture may call this while next_event_t_ still names that capture,
// and running events there would re-enter run_next_event.
void Machine::push_key(uint16_t key) { bios_store_key(bios_, key); }

// ---- DOS ----------------------------------------------------------------

TickHandler Machine::get_tick_handler() {
  zero_cost_point();
  return dos_get_tick_vector(dos_);
}

void Machine::set_tick_handler(TickHandler handler) {
  zero_cost_point();
  dos_set_tick_vector(dos_, handler);
}

void Machine::write_char(uint8_t c) {
  zero_cost_point();
  dos_write_char(dos_, c);
}

void Machine::exit_program(uint8_t code) {
  zero_cost_point();
  dos_exit_program(dos_, code, t_);
}

// Equality counts as not yet past: a program ending exactly at R(k) still gets frame k + 1. Ticks
// due on the way run too.
void Machine::run_final_captures() {
  while (last_capture_t_ <= dos_.end_t_units) run_next_event();
}

}  // namespace marquee::hw
