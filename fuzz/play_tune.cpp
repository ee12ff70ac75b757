// The PLAY reader on arbitrary text. A tune that reads has a note_count that
// matches its records, every note at least a tick and at most 255, and
// goes through tune.notes and back unchanged.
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
  if (!read_play_tune("tune.txt", text, tune, diag)) return 0;
  const uint16_t count = tune.note_count();
  if (count > Tune::k_max_notes) std::abort();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = tune.bytes.data() + Tune::k_header_bytes + 4 * i;
    const uint32_t length = p[2] | (p[3] << 8);
    if (length < 48 || length > 255 * 48 || length % 48 != 0 || p[0] > 8) std::abort();
  }
  Diagnostics lint;
  lint_tune("tune.txt", tune, lint);
  if (lint.warning_count() != 0) std::abort();
  Tune back;
  if (!read_tune_notes("tune.notes", write_tune_notes(tune), back, diag)) std::abort();
  if (back.bytes != tune.bytes) std::abort();
  return 0;
}
