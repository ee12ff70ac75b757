// What every picture reader must give for any input: false with at least
// one error, or true with no error, a picture of 6-bit palette entries, at
// most 16 slots that a crNg range holds, and a PNG of it that reads back the
// same.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/pictures/picture_import.h"

namespace marquee::fuzzing {

inline void require(bool ok) {
  if (!ok) std::abort();
}

template <typename Reader>
void check_picture_reader(Reader read, const uint8_t* data, size_t size) {
  using namespace marquee::authoring;
  ImportedPicture picture;
  Diagnostics diag;
  const bool ok = read("fuzz", std::span<const uint8_t>(data, size), picture, diag);
  require(ok != diag.has_errors());
  if (!ok) return;
  for (uint8_t v : picture.picture.palette) require(v < 64);
  require(picture.cycle_slots.size() <= 16);
  std::vector<uint8_t> png;
  std::string error;
  require(encode_picture_png(picture.picture, picture.cycle_slots, png, error));
  ImportedPicture again;
  Diagnostics again_diag;
  require(import_png_picture("fuzz.png", png, again, again_diag));
  require(again.picture.palette == picture.picture.palette);
  require(again.picture.pixels == picture.picture.pixels);
  require(again.cycle_slots.size() == picture.cycle_slots.size());
  for (size_t i = 0; i < picture.cycle_slots.size(); ++i) {
    const CycleSlot a = again.cycle_slots[i], b = picture.cycle_slots[i];
    require(a.first == b.first && a.last == b.last && a.speed == b.speed && a.mode == b.mode &&
            a.counter == b.counter);
  }
}

}  // namespace marquee::fuzzing
