// Pictures from the formats people draw in: PNG (indexed at 1/2/4/8 bits,
// grey, truecolour with at most 256 colours after the reduction to 6 bits),
// ILBM and PBM (.lbm/.iff) and 256-colour PCX. Each reader works on the
// file's bytes; `path` only names the file in diagnostics.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "core/presentation.h"

namespace marquee::authoring {

struct ImportedPicture {
  Picture picture;  // 6-bit palette components, 320x200 indices
  // The colour-cycling ranges the file stores (PNG crNg, ILBM CRNG/CCRT), as
  // cycle slots in their order; empty when the file stores none.
  std::vector<CycleSlot> cycle_slots;
};

// Chooses the reader by content (PNG signature, FORM/ILBM or PBM, PCX
// header), not by name. False when an error was reported.
bool import_picture(const std::string& path, std::span<const uint8_t> bytes, ImportedPicture& out,
                    Diagnostics& diag);

bool import_png_picture(const std::string& path, std::span<const uint8_t> bytes,
                        ImportedPicture& out, Diagnostics& diag);
bool import_ilbm_picture(const std::string& path, std::span<const uint8_t> bytes,
                         ImportedPicture& out, Diagnostics& diag);
bool import_pcx_picture(const std::string& path, std::span<const uint8_t> bytes,
                        ImportedPicture& out, Diagnostics& diag);

// A stored range (rate and flags as in ILBM CRNG: rate 16,384 is 60 steps a
// second, flags bit 0 active, bit 1 reverse) as a cycle slot; warns at
// `where` when the speed is clamped.
CycleSlot slot_from_crng(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high,
                         const SourcePosition& where, Diagnostics& diag);

// A range as PNG crNg and ILBM CRNG store it.
struct CrngRange {
  uint16_t rate = 0;
  uint16_t flags = 0;
  uint8_t low = 0;
  uint8_t high = 0;
};

// The range that slot_from_crng reads back as `slot`; false when there is
// none (a speed of 0 or above 127, a counter other than 0, a mode above 2, an
// off slot other than first 21, last 21, speed 21, or first = last), so that
// the slot must be kept some other way.
bool crng_from_slot(const CycleSlot& slot, CrngRange& range);

// The picture as an indexed 8-bit PNG: 256 palette entries widened as
// (v<<2)|(v>>4) from their low 6 bits (what the DAC keeps), with a crNg
// chunk holding `ranges` when not empty. False when a range has no crNg form
// (see crng_from_slot).
bool encode_picture_png(const Picture& picture, std::span<const CycleSlot> ranges,
                        std::vector<uint8_t>& png, std::string& error);

}  // namespace marquee::authoring
