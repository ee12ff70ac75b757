// The font-sheet reader on arbitrary bytes: it never crashes, a refused
// sheet leaves the bank alone, and a sheet it reads survives a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/pictures/font_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marquee;
  using namespace marquee::authoring;
  FontBank bank;
  bank.fill(0x5A);
  Diagnostics diag;
  const bool ok = import_font_sheet("fuzz", std::span<const uint8_t>(data, size), bank, diag);
  if (ok == diag.has_errors()) std::abort();
  if (!ok) {
    for (uint8_t b : bank)
      if (b != 0x5A) std::abort();
    return 0;
  }
  std::vector<uint8_t> png;
  std::string error;
  FontBank again{};
  Diagnostics again_diag;
  if (!encode_font_sheet(bank, png, error) ||
      !import_font_sheet("fuzz.png", png, again, again_diag) || again != bank)
    std::abort();
  return 0;
}
