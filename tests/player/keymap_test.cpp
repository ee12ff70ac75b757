// Host keys to BIOS keystrokes.
#include "player/keymap.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using marquee::player::bios_keystroke;
using marquee::player::KeyModifiers;

// USB HID usage IDs.
constexpr uint32_t A = 4, Q = 20, Z = 29, K1 = 30, K2 = 31, K6 = 35, ENTER = 40, ESC = 41,
                   BACKSPACE = 42, TAB = 43, SPACE = 44, SLASH = 56, CAPS = 57, F1 = 58, F10 = 67,
                   F11 = 68, F12 = 69, PAUSE = 72, HOME = 74, RIGHT = 79, UP = 82, KP_DIVIDE = 84,
                   KP_ENTER = 88, KP_1 = 89, KP_5 = 93, KP_8 = 96, KP_PERIOD = 99, LCTRL = 224,
                   LSHIFT = 225, LALT = 226, LGUI = 227, RALT = 230;

// Each letter turns on one modifier and they combine: "sN" is Shift held with Num Lock on. Other
// characters are ignored, so a typing slip in the table would test the key without that modifier.
KeyModifiers mods(const char* m) {
  KeyModifiers k;
  for (; *m; ++m) {
    if (*m == 's') k.shift = true;
    if (*m == 'c') k.ctrl = true;
    if (*m == 'a') k.alt = true;
    if (*m == 'L') k.caps_lock = true;
    if (*m == 'N') k.num_lock = true;
  }
  return k;
}

struct Case {
  uint32_t hid;
  const char* mods;
  // The scan code is in the high byte and the ASCII code in the low byte: 1E61h is scan code 1Eh
  // with 'a'. No keystroke needs a value outside the 16-bit range, because 0000h is a real result,
  // the one Ctrl+Pause gives.
  int word;  // -1: no keystroke
};

// clang-format off
constexpr Case k_cases[] = {
    {A, "", 0x1E61},        {A, "s", 0x1E41},       {A, "L", 0x1E41},       {A, "sL", 0x1E61},
    {A, "c", 0x1E01},       {A, "a", 0x1E00},       {Q, "", 0x1071},        {Z, "c", 0x2C1A},
    {K1, "", 0x0231},       {K1, "s", 0x0221},      {K1, "c", -1},          {K1, "a", 0x7800},
    {K2, "c", 0x0300},      {K6, "c", 0x071E},      {ENTER, "", 0x1C0D},    {ENTER, "c", 0x1C0A},
    {ESC, "", 0x011B},      {ESC, "a", -1},         {BACKSPACE, "", 0x0E08}, {BACKSPACE, "c", 0x0E7F},
    {TAB, "", 0x0F09},      {TAB, "s", 0x0F00},     {TAB, "a", -1},         {SPACE, "", 0x3920},
    {SPACE, "a", 0x3920},   {SLASH, "s", 0x353F},   {F1, "", 0x3B00},       {F1, "s", 0x5400},
    {F1, "c", 0x5E00},      {F1, "a", 0x6800},      {F10, "", 0x4400},      {F10, "a", 0x7100},
    {F11, "", -1},          {F12, "", -1},          {PAUSE, "", -1},        {PAUSE, "c", 0x0000},
    {HOME, "", 0x4700},     {HOME, "N", 0x4700},    {HOME, "c", 0x7700},    {RIGHT, "c", 0x7400},
    {UP, "", 0x4800},       {UP, "s", 0x4800},      {UP, "c", -1},          {KP_8, "", 0x4800},
    {KP_8, "N", 0x4838},    {KP_8, "sN", 0x4800},   {KP_8, "s", 0x4838},    {KP_1, "N", 0x4F31},
    {KP_5, "", -1},         {KP_5, "N", 0x4C35},    {KP_PERIOD, "N", 0x532E}, {KP_PERIOD, "", 0x5300},
    {KP_8, "aN", -1},       {KP_DIVIDE, "", 0x352F}, {KP_ENTER, "", 0x1C0D}, {CAPS, "", -1},
    {LCTRL, "c", -1},       {LSHIFT, "s", -1},      {LALT, "a", -1},        {RALT, "a", -1},
    {LGUI, "", -1},         {0, "", -1},            {1000, "", -1},
};
// clang-format on

TEST(Keymap, KeysGiveTheKeystrokesOfTheBios) {
  // Among the rules the table pins down: Shift and Caps Lock cancel out on letters, so A with both
  // gives 'a' again. Shift likewise reverses Num Lock on the keypad, so KP_8 gives '8' with either
  // one alone and the arrow with both or neither.
  for (const Case& c : k_cases) {
    const auto got = bios_keystroke(c.hid, mods(c.mods));
    char what[64];
    std::snprintf(what, sizeof what, "HID %u with '%s'", c.hid, c.mods);
    if (c.word < 0) {
      // The message reads *got only when the expectation fails, and then got does hold a value.
      EXPECT_FALSE(got.has_value()) << what << " gave " << std::hex << *got << ", expected none";
    } else {
      // Has to be an ASSERT, since the next line dereferences got. A missing keystroke therefore
      // ends the test and the cases after it are not run.
      ASSERT_TRUE(got.has_value()) << what << " gave none, expected " << std::hex << c.word;
      EXPECT_EQ(*got, c.word) << what << std::hex << ": expected " << c.word << ", got " << *got;
    }
  }
}

TEST(Keymap, EveryLetterHasItsScanCodeAndCase) {
  // The letters' scan codes follow the rows of the keyboard.
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Scan codes count up by one along each row from these starts. 'd' is third in its row, so 1Eh +
  // 2 = 20h, and the words are 2064h plain and 2044h with Shift.
  const uint8_t first_scan[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i] != 0; ++i) {
      const char ch = rows[r][i];
      // HID usages follow the alphabet instead of the keyboard: 'a' is 4 and 'q' is 4 + 16 = 20.
      const uint32_t hid = 4 + static_cast<uint32_t>(ch - 'a');
      const auto lower = bios_keystroke(hid, {});
      const auto upper = bios_keystroke(hid, mods("s"));
      ASSERT_TRUE(lower && upper) << ch;
      EXPECT_EQ(*lower, ((first_scan[r] + i) << 8) | ch) << ch;
      // Capitals lie 32 below the small letters in ASCII: 'a' is 97, 'A' is 65.
      EXPECT_EQ(*upper, ((first_scan[r] + i) << 8) | (ch - 32)) << ch;
    }
}

}  // namespace
