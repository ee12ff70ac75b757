// From a key pressed on the host keyboard to the keystroke the PC BIOS puts
// in its keyboard buffer: the word that int 16h function 00h returns, scan
// code in the high byte, ASCII in the low byte.
//
// Keys are named by USB HID keyboard usage ID (the values SDL's scancodes
// use), so the physical key decides, as it did on the PC: the BIOS knows
// only the US layout. Keys that give no keystroke through functions 00h and
// 01h return nothing: the modifiers and lock keys alone, Print Screen,
// Pause, the Windows and menu keys, and the combinations that only the
// enhanced functions report (F11, F12, Alt with Enter, Tab, Backspace or
// Esc, Ctrl with the Up or Down arrow, ...).
#pragma once

#include <cstdint>
#include <optional>

namespace marquee::player {

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// USB HID usage IDs of the keys the host itself gives meaning to.
inline constexpr uint32_t k_hid_return = 40;
inline constexpr uint32_t k_hid_f11 = 68;
inline constexpr uint32_t k_hid_f12 = 69;

std::optional<uint16_t> bios_keystroke(uint32_t hid_usage, KeyModifiers mods);

}  // namespace marquee::player
