// The browser names a physical key by KeyboardEvent.code ("KeyA", "Digit1",
// "ArrowUp", ...); the player's key map takes USB HID usage IDs. Both name
// the key's place on a US keyboard, so the mapping is a fixed table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marquee::web {

// The HID usage of a KeyboardEvent.code, or nothing for a code the PC
// keyboard has no key for.
std::optional<uint32_t> hid_usage_of_code(std::string_view code);

}  // namespace marquee::web
