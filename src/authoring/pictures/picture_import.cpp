#include <cmath>
#include <cstring>

#include "authoring/pictures/picture_common.h"
#include "hw/frame.h"

namespace marquee::authoring {

namespace {

constexpr CycleSlot k_off_slot{21, 21, 21, 2, 0};
constexpr int k_slowest_speed = 127;  // counters are compared as signed bytes

bool starts_with(std::span<const uint8_t> bytes, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

std::string rgb_text(int r, int g, int b) {
  return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}

// Speeds are ticks of the 70 Hz retrace between steps.
uint8_t clamp_speed(int64_t speed, const std::string& what, const SourcePosition& where,
                    Diagnostics& diag) {
  if (speed >= 1 && speed <= k_slowest_speed) return static_cast<uint8_t>(speed);
  const int clamped = speed < 1 ? 1 : k_slowest_speed;
  diag.warning(where, what + " is " + std::to_string(speed) +
                          " ticks a step; a cycle slot steps every 1 to 127 ticks, so the show "
                          "steps every " +
                          std::to_string(clamped));
  return static_cast<uint8_t>(clamped);
}

}  // namespace

bool check_picture_size(const std::string& path, uint32_t width, uint32_t height,
                        Diagnostics& diag) {
  if (width == k_picture_width && height == k_picture_height) return true;
  diag.error({path, 0, 0}, "the picture is " + std::to_string(width) + "x" +
                               std::to_string(height) +
                               " pixels; a show's picture is 320x200: crop or scale it");
  return false;
}

void warn_inexact_entry(const std::string& path, int entry, const std::array<uint8_t, 3>& rgb8,
                        Diagnostics& diag) {
  if (entry < 0) return;
  diag.warning({path, 0, 0},
               "palette entry " + std::to_string(entry) + " is " +
                   rgb_text(rgb8[0], rgb8[1], rgb8[2]) +
                   ", finer than the VGA's 6 bits a component: the show drops the two low bits "
                   "and shows " +
                   rgb_text(rgb8[0] >> 2, rgb8[1] >> 2, rgb8[2] >> 2) + " (" +
                   rgb_text(hw::dac_to_8bit(static_cast<uint8_t>(rgb8[0] >> 2)),
                            hw::dac_to_8bit(static_cast<uint8_t>(rgb8[1] >> 2)),
                            hw::dac_to_8bit(static_cast<uint8_t>(rgb8[2] >> 2))) +
                   " in 8 bits); it is the first such entry");
}

void set_palette_8bit(const std::string& path, std::span<const std::array<uint8_t, 3>> rgb8,
                      Picture& picture, Diagnostics& diag) {
  picture.palette.fill(0);
  int inexact = -1;
  for (size_t i = 0; i < rgb8.size() && i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = rgb8[i][c];
      const uint8_t v6 = static_cast<uint8_t>(v >> 2);
      picture.palette[3 * i + c] = v6;
      if (inexact < 0 && hw::dac_to_8bit(v6) != v) inexact = static_cast<int>(i);
    }
  if (inexact >= 0) warn_inexact_entry(path, inexact, rgb8[inexact], diag);
}

CycleSlot slot_from_crng(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high,
                         const SourcePosition& where, Diagnostics& diag) {
  if ((flags & 1) == 0 || rate == 0 || low == high) return k_off_slot;
  // A rate of 16,384 is 60 steps a second; the show steps every `speed`
  // ticks of 70 a second: round(70 * 16384 / (60 * rate)).
  const int64_t numerator = int64_t{70} * 16384;
  const int64_t denominator = int64_t{60} * rate;
  const int64_t speed = (2 * numerator + denominator) / (2 * denominator);
  CycleSlot slot{low, high, 0, static_cast<uint8_t>((flags & 2) != 0 ? 1 : 0), 0};
  slot.speed = clamp_speed(speed,
                           "the cycle range " + std::to_string(low) + ".." + std::to_string(high) +
                               " at rate " + std::to_string(rate),
                           where, diag);
  return slot;
}

CycleSlot slot_from_ccrt(int16_t direction, uint8_t start, uint8_t end, int32_t seconds,
                         int32_t microseconds, const SourcePosition& where, Diagnostics& diag) {
  if (direction == 0 || start == end) return k_off_slot;
  const int64_t delay_us = int64_t{seconds} * 1000000 + microseconds;
  // round(70 * seconds), halves away from zero.
  const int64_t scaled = 70 * delay_us;
  const int64_t speed = scaled >= 0 ? (scaled + 500000) / 1000000 : -((-scaled + 500000) / 1000000);
  CycleSlot slot{start, end, 0, static_cast<uint8_t>(direction < 0 ? 1 : 0), 0};
  slot.speed = clamp_speed(speed,
                           "the cycle range " + std::to_string(start) + ".." + std::to_string(end) +
                               " with a delay of " + std::to_string(delay_us) + " microseconds",
                           where, diag);
  return slot;
}

bool add_range(std::vector<CycleSlot>& slots, const CycleSlot& slot, const SourcePosition& where,
               Diagnostics& diag) {
  if (slots.size() < static_cast<size_t>(k_max_ranges)) {
    slots.push_back(slot);
    return true;
  }
  diag.error(where,
             "the picture stores more than 16 cycle ranges, and a show has 16 cycle slots: "
             "remove the ranges it does not need");
  return false;
}

bool import_picture(const std::string& path, std::span<const uint8_t> bytes, ImportedPicture& out,
                    Diagnostics& diag) {
  if (starts_with(bytes, 0, "\x89PNG")) return import_png_picture(path, bytes, out, diag);
  if (starts_with(bytes, 0, "FORM") &&
      (starts_with(bytes, 8, "ILBM") || starts_with(bytes, 8, "PBM ")))
    return import_ilbm_picture(path, bytes, out, diag);
  if (!bytes.empty() && bytes[0] == 0x0A) return import_pcx_picture(path, bytes, out, diag);
  diag.error({path, 0, 0},
             "not a picture this program reads: save it as PNG, ILBM/PBM (.lbm, .iff) or "
             "256-colour PCX");
  return false;
}

}  // namespace marquee::authoring
