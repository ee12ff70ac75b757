// The tune.notes reader on arbitrary text. A tune that reads writes back to
// text that reads to the same bytes; lint and length stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "authoring/text/text_formats.h"

using namespace marquee;
using namespace marquee::authoring;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  Tune tune;
  Diagnostics diag;
  TuneNotesPositions where;
  Tune draft;
  if (!read_tune_notes("tune.notes", text, tune, diag, &where, &draft)) {
    lint_tune("tune.notes", draft, diag, &where);
    return 0;
  }
  lint_tune("tune.notes", tune, diag, &where);
  lint_tune("show.mqp", tune, diag);
  if (tune_length(tune).ticks > uint64_t{Tune::k_max_notes} * 255) std::abort();
  Tune back;
  Diagnostics again;
  if (!read_tune_notes("tune.notes", write_tune_notes(tune), back, again)) std::abort();
  if (back.bytes != tune.bytes) std::abort();
  return 0;
}
