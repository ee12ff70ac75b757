// What the picture readers share: the show's picture size, the palette's
// reduction from 8 to 6 bits, and the stored cycle ranges.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "authoring/pictures/picture_import.h"

namespace marquee::authoring {

inline constexpr uint32_t k_picture_width = 320;
inline constexpr uint32_t k_picture_height = 200;
inline constexpr int k_max_ranges = CycleSlotTable::k_slots;

// An error unless the picture is 320x200.
bool check_picture_size(const std::string& path, uint32_t width, uint32_t height,
                        Diagnostics& diag);

// Palette entries given in 8 bits a component become the DAC's 6 bits by
// dropping the two low bits; one warning names the first entry that loses
// something, i.e. whose components are not (v<<2)|(v>>4). Entries past
// `rgb8` are 0.
void set_palette_8bit(const std::string& path, std::span<const std::array<uint8_t, 3>> rgb8,
                      Picture& picture, Diagnostics& diag);

// A warning for the first entry whose 8-bit colour was not exact, when there
// is one (entry < 0: none).
void warn_inexact_entry(const std::string& path, int entry, const std::array<uint8_t, 3>& rgb8,
                        Diagnostics& diag);

// A Graphicraft CCRT range: direction 0 off, positive forward, negative
// reverse; the delay between steps in seconds and microseconds.
CycleSlot slot_from_ccrt(int16_t direction, uint8_t start, uint8_t end, int32_t seconds,
                         int32_t microseconds, const SourcePosition& where, Diagnostics& diag);

// Appends a range, or reports that a picture holds more than the 16 slots.
bool add_range(std::vector<CycleSlot>& slots, const CycleSlot& slot, const SourcePosition& where,
               Diagnostics& diag);

}  // namespace marquee::authoring
