/*
 * Turns a browser key code into a HID usage number, holding no state between calls. The string's
 * shape picks the route: letters, digits and function keys are computed, and other codes are
 * looked up by a linear scan of the table. A code that fits neither gives nullopt, which mq_key
 * turns into a return of 0.
 */
#include "host/web/key_codes.h"

#include <array>

namespace marquee::web {

namespace {

// The views point at string literals, so they stay valid for the whole run; the largest usage,
// 103, fits the byte.
struct CodeUsage {
  std::string_view code;
  uint8_t usage;
};

// Letters (4..29), digits (30..39) and F1..F12 (58..69) run in order and
// are worked out below; these are the rest.
constexpr std::array<CodeUsage, 50> k_codes = {{
    {"Enter", 40},
    {"Escape", 41},
    {"Backspace", 42},
    {"Tab", 43},
    {"Space", 44},
    {"Minus", 45},
    {"Equal", 46},
    {"BracketLeft", 47},
    {"BracketRight", 48},
    {"Backslash", 49},
    {"Semicolon", 51},
    {"Quote", 52},
    {"Backquote", 53},
    {"Comma", 54},
    {"Period", 55},
    {"Slash", 56},
    {"CapsLock", 57},
    {"PrintScreen", 70},
    {"ScrollLock", 71},
    {"Pause", 72},
    {"Insert", 73},
    {"Home", 74},
    {"PageUp", 75},
    {"Delete", 76},
    {"End", 77},
    {"PageDown", 78},
    {"ArrowRight", 79},
    {"ArrowLeft", 80},
    {"ArrowDown", 81},
    {"ArrowUp", 82},
    {"NumLock", 83},
    {"NumpadDivide", 84},
    {"NumpadMultiply", 85},
    {"NumpadSubtract", 86},
    {"NumpadAdd", 87},
    {"NumpadEnter", 88},
    {"Numpad1", 89},
    {"Numpad2", 90},
    {"Numpad3", 91},
    {"Numpad4", 92},
    {"Numpad5", 93},
    {"Numpad6", 94},
    {"Numpad7", 95},
    {"Numpad8", 96},
    {"Numpad9", 97},
    {"Numpad0", 98},
    {"NumpadDecimal", 99},
    {"IntlBackslash", 100},
    {"ContextMenu", 101},
    {"NumpadEqual", 103},
}};

}  // namespace

std::optional<uint32_t> hid_usage_of_code(std::string_view code) {
  constexpr std::string_view key = "Key";
  constexpr std::string_view digit = "Digit";
  // The exact length test comes first, so back() is the single character after the prefix: "KeyC"
  // gives 4 + 2 = 6.
  if (code.size() == key.size() + 1 && code.starts_with(key) && code.back() >= 'A' &&
      code.back() <= 'Z')
    return 4 + static_cast<uint32_t>(code.back() - 'A');
  // Zero follows nine in usage order: "Digit1" gives 30, "Digit9" 38 and "Digit0" 39.
  if (code.size() == digit.size() + 1 && code.starts_with(digit) && code.back() >= '0' &&
      code.back() <= '9')
    return code.back() == '0' ? 39 : 30 + static_cast<uint32_t>(code.back() - '1');
  // At most two digits follow, so n stays below 100. No table entry starts with F, so returning
  // early here skips no match.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    uint32_t n = 0;
    for (const char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    // F1 gives 58 and F12 gives 69; "F0" and "F13" give nothing.
    if (n >= 1 && n <= 12) return 57 + n;
    return std::nullopt;
  }
  for (const CodeUsage& c : k_codes)
    if (c.code == code) return c.usage;
  return std::nullopt;
}

}  // namespace marquee::web
