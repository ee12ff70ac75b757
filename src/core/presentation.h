// Every record the show carries, each once for the whole run, with its
// fields in their stored order and the built-in start values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/font_metrics.h"
#include "hw/machine.h"

namespace marquee {

struct ShowSettings {
  uint8_t startup_effect = 1;       // fade_text_palette
  uint8_t opening_transition = 9;   // fade_in
  uint8_t closing_transition = 10;  // fade_out
};

// One cycle slot: the DAC entries first..last, rotated in its mode once
// every speed frames; counter holds the frames since its last step.
struct CycleSlot {
  uint8_t first;
  uint8_t last;
  uint8_t speed;
  uint8_t mode;
  uint8_t counter;
};

// The sixteen CycleSlots, stored as five parallel arrays of 16 bytes, one a
// field, in the order of CycleSlot.
struct CycleSlotTable {
  static constexpr int k_slots = 16;
  std::array<uint8_t, k_slots> first{9, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21};
  std::array<uint8_t, k_slots> last{11, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21};
  std::array<uint8_t, k_slots> speed{0, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21};
  std::array<uint8_t, k_slots> mode{0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::array<uint8_t, k_slots> counter{};

  CycleSlot slot(int n) const { return {first[n], last[n], speed[n], mode[n], counter[n]}; }
};

// 36-byte header with note_count at offset 20, then 2,491 NoteRecords.
struct Tune {
  static constexpr uint32_t k_bytes = 10000;
  static constexpr uint32_t k_header_bytes = 36;
  static constexpr uint32_t k_max_notes = 2491;
  std::array<uint8_t, k_bytes> bytes{};

  uint16_t note_count() const { return static_cast<uint16_t>(bytes[20] | (bytes[21] << 8)); }
};

struct TuneState {
  uint8_t music_on = 0;
  uint8_t semitone = 0;
  uint8_t articulation = 0;
  uint8_t octave = 0;
  uint16_t note_ticks = 0;
  uint16_t sound_off_tick = 0;
  uint16_t next_note_tick = 0;
  uint16_t tick_count = 0;
  int16_t note_index = -1;
  uint16_t note_count = 0;
};

struct ScrollBand {
  uint16_t band_row = 95;
  uint16_t band_top = 95;
  uint16_t band_bottom = 96;
  uint16_t band_left = 4;
  uint16_t band_right = 315;
  uint8_t band_motion = 4;  // 0 down, 4 still, anything else up
};

using GlyphColourTable = std::array<uint8_t, 256>;

struct ScrollState {
  uint16_t step_pixels = 4;
  uint16_t row_words = 162;
  int16_t pixels_since_glyph = 8;
};

struct FontState {
  uint16_t top_margin = 8;
  uint8_t font_code = 3;
  const uint8_t* font_glyphs = nullptr;  // not stored in the file
  uint8_t double_height = 0;
  uint16_t glyph_rows = 16;
};

inline constexpr uint16_t k_nothing_protected = 277;
using ProtectedColours = std::array<uint16_t, 8>;

inline constexpr uint32_t k_scroll_text_bytes = 7000;
using ScrollText = std::array<uint8_t, k_scroll_text_bytes>;

using GradientPattern = std::array<uint8_t, 256>;
using GradientPatternSet = std::array<GradientPattern, 9>;

inline constexpr uint32_t k_font_bank_bytes = 4096;
using FontBank = std::array<uint8_t, k_font_bank_bytes>;

struct Picture {
  std::array<uint8_t, 768> palette{};
  std::array<uint8_t, 64000> pixels{};
};

inline constexpr uint8_t k_closing_line_key = 0xA7;
using ClosingLine = std::array<uint8_t, 64>;

// The show's title and author, stored only by a version-2 file: UTF-8
// title, a NUL, UTF-8 author, `length` bytes in all (0: neither). The show
// never reads them; the players, the page and the exports name the show by
// them.
inline constexpr std::size_t k_metadata_bytes = 1024;
struct Metadata {
  uint16_t length = 0;
  std::array<char, k_metadata_bytes> text{};

  bool empty() const { return length == 0; }
  std::string_view title() const { return record().substr(0, record().find('\0')); }
  std::string_view author() const {
    const std::size_t nul = record().find('\0');
    return nul == std::string_view::npos ? std::string_view() : record().substr(nul + 1);
  }

 private:
  std::string_view record() const {
    return {text.data(), length < k_metadata_bytes ? length : k_metadata_bytes};
  }
};

template <typename T, std::size_t N>
constexpr std::array<T, N> filled(T v) {
  std::array<T, N> a{};
  a.fill(v);
  return a;
}

// The nine gradient patterns of the built-in presentation.
GradientPatternSet standard_gradient_patterns();

// The text layer of the band: 320 columns on screen and 8 to the right of
// them, where each new glyph comes in.
using ScrollBuffer = std::array<uint8_t, k_band_rows * k_scroll_buffer_columns>;
// One glyph in colour as it enters the band, 8 pixels a row; rows 0 and 33
// stay empty.
using GlyphColumn = std::array<uint8_t, k_band_rows * 8>;
// The picture rows under the band with the text laid over them.
using ComposeBuffer = std::array<uint8_t, k_band_rows * 320>;
// The first four characters of a script argument and the one that ended it.
using ArgumentBuffer = std::array<uint8_t, 5>;
// A whole DAC's worth of components; its start is the ColourRamp that the
// gradient patterns index.
using PaletteScratch = std::array<uint8_t, 768>;

struct PresentationData {
  // The presentation and the start values that commands change.
  ShowSettings show_settings;
  CycleSlotTable cycle_slots;
  Tune tune;
  ScrollBand scroll_band;
  GlyphColourTable glyph_colours = filled<uint8_t, 256>(44);
  ScrollState scroll_state;
  FontState font_state;
  ProtectedColours protected_colours = filled<uint16_t, 8>(k_nothing_protected);
  ScrollText scroll_text{};
  GradientPatternSet gradient_patterns = standard_gradient_patterns();
  std::array<FontBank, 5> font_banks{};
  Picture picture;
  ClosingLine closing_line{};
  Metadata metadata;

  // Run-time state.
  TuneState tune_state;
  hw::TickHandler previous_tick_handler{};
  int16_t read_index = -1;

  // Working buffers.
  PaletteScratch palette_scratch{};
  ScrollBuffer scroll_buffer{};
  GlyphColumn glyph_column{};
  ComposeBuffer compose_buffer{};
  ArgumentBuffer argument_buffer{};
};

// Ramp sizes that Ti and Tg count, by pattern.
inline constexpr std::array<uint8_t, 9> PatternSizes = {32, 32, 8, 8, 38, 38, 38, 38, 18};

}  // namespace marquee
