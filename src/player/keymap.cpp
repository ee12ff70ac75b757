#include "player/keymap.h"

#include <array>

namespace marquee::player {

namespace {

constexpr uint16_t k_none = 0xFFFF;

constexpr uint16_t word(uint8_t scan, uint8_t ascii) {
  return static_cast<uint16_t>((scan << 8) | ascii);
}

// A key of the main block whose four keystrokes the BIOS takes from its
// tables: alone, with Shift, with Ctrl, with Alt.
struct PlainKey {
  uint8_t hid;
  uint8_t scan;
  uint16_t normal, shifted, ctrl, alt;
};

constexpr PlainKey k_plain_keys[] = {
    {30, 0x02, word(0x02, '1'), word(0x02, '!'), k_none, word(0x78, 0)},
    {31, 0x03, word(0x03, '2'), word(0x03, '@'), word(0x03, 0), word(0x79, 0)},
    {32, 0x04, word(0x04, '3'), word(0x04, '#'), k_none, word(0x7A, 0)},
    {33, 0x05, word(0x05, '4'), word(0x05, '$'), k_none, word(0x7B, 0)},
    {34, 0x06, word(0x06, '5'), word(0x06, '%'), k_none, word(0x7C, 0)},
    {35, 0x07, word(0x07, '6'), word(0x07, '^'), word(0x07, 0x1E), word(0x7D, 0)},
    {36, 0x08, word(0x08, '7'), word(0x08, '&'), k_none, word(0x7E, 0)},
    {37, 0x09, word(0x09, '8'), word(0x09, '*'), k_none, word(0x7F, 0)},
    {38, 0x0A, word(0x0A, '9'), word(0x0A, '('), k_none, word(0x80, 0)},
    {39, 0x0B, word(0x0B, '0'), word(0x0B, ')'), k_none, word(0x81, 0)},
    {40, 0x1C, word(0x1C, 0x0D), word(0x1C, 0x0D), word(0x1C, 0x0A), k_none},  // Enter
    {41, 0x01, word(0x01, 0x1B), word(0x01, 0x1B), word(0x01, 0x1B), k_none},  // Esc
    {42, 0x0E, word(0x0E, 0x08), word(0x0E, 0x08), word(0x0E, 0x7F), k_none},  // Backspace
    {43, 0x0F, word(0x0F, 0x09), word(0x0F, 0), k_none, k_none},               // Tab
    {44, 0x39, word(0x39, ' '), word(0x39, ' '), word(0x39, ' '), word(0x39, ' ')},
    {45, 0x0C, word(0x0C, '-'), word(0x0C, '_'), word(0x0C, 0x1F), word(0x82, 0)},
    {46, 0x0D, word(0x0D, '='), word(0x0D, '+'), k_none, word(0x83, 0)},
    {47, 0x1A, word(0x1A, '['), word(0x1A, '{'), word(0x1A, 0x1B), k_none},
    {48, 0x1B, word(0x1B, ']'), word(0x1B, '}'), word(0x1B, 0x1D), k_none},
    {49, 0x2B, word(0x2B, '\\'), word(0x2B, '|'), word(0x2B, 0x1C), k_none},
    {50, 0x2B, word(0x2B, '\\'), word(0x2B, '|'), word(0x2B, 0x1C), k_none},  // ISO '#'
    {51, 0x27, word(0x27, ';'), word(0x27, ':'), k_none, k_none},
    {52, 0x28, word(0x28, '\''), word(0x28, '"'), k_none, k_none},
    {53, 0x29, word(0x29, '`'), word(0x29, '~'), k_none, k_none},
    {54, 0x33, word(0x33, ','), word(0x33, '<'), k_none, k_none},
    {55, 0x34, word(0x34, '.'), word(0x34, '>'), k_none, k_none},
    {56, 0x35, word(0x35, '/'), word(0x35, '?'), k_none, k_none},
    {84, 0x35, word(0x35, '/'), word(0x35, '/'), k_none, k_none},              // keypad /
    {85, 0x37, word(0x37, '*'), word(0x37, '*'), k_none, k_none},              // keypad *
    {86, 0x4A, word(0x4A, '-'), word(0x4A, '-'), k_none, k_none},              // keypad -
    {87, 0x4E, word(0x4E, '+'), word(0x4E, '+'), k_none, k_none},              // keypad +
    {88, 0x1C, word(0x1C, 0x0D), word(0x1C, 0x0D), word(0x1C, 0x0A), k_none},  // keypad Enter
};

// Scan codes of the letters a..z.
constexpr uint8_t k_letter_scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The cursor block and the numeric keypad share scan codes 47h..53h. The
// keypad gives digits when Num Lock and Shift disagree; the separate cursor
// keys always move. Ctrl has codes for some of them only; Alt with a keypad
// key composes a character code instead of giving a keystroke.
struct NavKey {
  uint8_t scan;
  uint8_t digit;  // ASCII of the keypad's digit, 0 for the keypad 5's none
  uint16_t ctrl;
};

constexpr NavKey k_nav_keys[] = {
    {0x47, '7', word(0x77, 0)}, {0x48, '8', k_none}, {0x49, '9', word(0x84, 0)},
    {0x4B, '4', word(0x73, 0)}, {0x4C, '5', k_none}, {0x4D, '6', word(0x74, 0)},
    {0x4F, '1', word(0x75, 0)}, {0x50, '2', k_none}, {0x51, '3', word(0x76, 0)},
    {0x52, '0', k_none},        {0x53, '.', k_none},
};

const NavKey* nav_key(uint8_t scan) {
  for (const NavKey& k : k_nav_keys)
    if (k.scan == scan) return &k;
  return nullptr;
}

std::optional<uint16_t> some(uint16_t w) {
  if (w == k_none) return std::nullopt;
  return w;
}

std::optional<uint16_t> nav_keystroke(uint8_t scan, bool keypad, KeyModifiers mods) {
  const NavKey* k = nav_key(scan);
  if (k == nullptr || mods.alt) return std::nullopt;
  if (mods.ctrl) return some(k->ctrl);
  if (keypad && mods.num_lock != mods.shift) return word(scan, k->digit);
  if (scan == 0x4C) return std::nullopt;  // keypad 5 without Num Lock
  return word(scan, 0);
}

}  // namespace

std::optional<uint16_t> bios_keystroke(uint32_t hid, KeyModifiers mods) {
  if (hid >= 4 && hid <= 29) {
    const uint8_t scan = k_letter_scans[hid - 4];
    const auto lower = static_cast<uint8_t>('a' + (hid - 4));
    if (mods.alt) return word(scan, 0);
    if (mods.ctrl) return word(scan, static_cast<uint8_t>(lower - 'a' + 1));
    const bool upper = mods.shift != mods.caps_lock;
    return word(scan, upper ? static_cast<uint8_t>(lower - 'a' + 'A') : lower);
  }
  if (hid >= 58 && hid <= 67) {  // F1..F10
    const auto i = static_cast<uint8_t>(hid - 58);
    if (mods.alt) return word(static_cast<uint8_t>(0x68 + i), 0);
    if (mods.ctrl) return word(static_cast<uint8_t>(0x5E + i), 0);
    if (mods.shift) return word(static_cast<uint8_t>(0x54 + i), 0);
    return word(static_cast<uint8_t>(0x3B + i), 0);
  }
  for (const PlainKey& k : k_plain_keys) {
    if (k.hid != hid) continue;
    if (mods.alt) return some(k.alt);
    if (mods.ctrl) return some(k.ctrl);
    return some(mods.shift ? k.shifted : k.normal);
  }
  // Ctrl+Break leaves a zero word in the buffer.
  if (hid == 72) return mods.ctrl ? std::optional<uint16_t>(0x0000) : std::nullopt;
  // The cursor block: Insert, Home, Page Up, Delete, End, Page Down, Right,
  // Left, Down, Up.
  static constexpr std::array<uint8_t, 10> k_cursor_block = {0x52, 0x47, 0x49, 0x53, 0x4F,
                                                             0x51, 0x4D, 0x4B, 0x50, 0x48};
  if (hid >= 73 && hid <= 82) return nav_keystroke(k_cursor_block[hid - 73], false, mods);
  // The keypad digits 1..9, 0 and the point.
  static constexpr std::array<uint8_t, 11> k_keypad = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D,
                                                       0x47, 0x48, 0x49, 0x52, 0x53};
  if (hid >= 89 && hid <= 99) return nav_keystroke(k_keypad[hid - 89], true, mods);
  return std::nullopt;
}

}  // namespace marquee::player
