// The names the show gives its routines and modes, as show.toml and info
// use them: the start-up effects, the picture transitions, the cycle modes
// and the band motions, each at its number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace marquee::authoring {

inline constexpr std::array<std::string_view, 4> k_startup_effect_names = {
    "startup_plain", "fade_text_palette", "slide_font_right", "slide_font_left"};

inline constexpr std::array<std::string_view, 11> k_transition_names = {
    "copy_at_once",         "wipe_up",          "wipe_down",         "wipe_left",
    "wipe_right",           "wipe_rows_inward", "wipe_rows_outward", "wipe_columns_inward",
    "wipe_columns_outward", "fade_in",          "fade_out"};

struct NamedValue {
  std::string_view name;
  uint8_t value;
};

// Cycle modes: 0 (rotate_down) moves each colour one entry towards the
// higher entries, the last one's colour going to the first; 1 (rotate_up)
// the other way; 2 leaves the slot off.
inline constexpr std::array<NamedValue, 3> k_cycle_mode_names = {
    {{"down", 0}, {"up", 1}, {"off", 2}}};
// Band motions: 0 moves down, 4 stands still, any other value moves up.
inline constexpr std::array<NamedValue, 3> k_band_motion_names = {
    {{"down", 0}, {"still", 4}, {"up", 1}}};

template <std::size_t N>
std::optional<uint8_t> value_named(const std::array<std::string_view, N>& names,
                                   std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<uint8_t>(i);
  return std::nullopt;
}

template <std::size_t N>
std::optional<uint8_t> value_named(const std::array<NamedValue, N>& names, std::string_view name) {
  for (const NamedValue& n : names)
    if (n.name == name) return n.value;
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::string_view> name_of(const std::array<std::string_view, N>& names, unsigned v) {
  if (v < N) return names[v];
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::string_view> name_of(const std::array<NamedValue, N>& names, unsigned v) {
  for (const NamedValue& n : names)
    if (n.value == v) return n.name;
  return std::nullopt;
}

}  // namespace marquee::authoring
