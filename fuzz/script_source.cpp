// The script reader on arbitrary text. The first byte chooses end_mark; the
// rest is the file. A script that reads must write back to text that reads
// to the same area, and linting it must stay inside the area; so must
// linting what could be read of one that does not. No diagnostic holds a
// control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "authoring/text/text_formats.h"
#include "files/printable.h"

using namespace marquee;
using namespace marquee::authoring;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const bool end_mark = (bytes[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
  ScriptSource first;
  ScriptDraft draft;
  Diagnostics diag;
  const bool read = read_script("script.txt", text, end_mark, first, diag, &draft);
  if (read) {
    if (first.positions.size() != first.length) std::abort();
    lint_script("script.txt", first.text, first.positions, diag);
    lint_script("show.mqp", first.text, {}, diag);
  } else {
    // What could be read of a script with errors is checked too.
    if (draft.positions.size() != draft.bytes.size()) std::abort();
    lint_script("script.txt", draft.bytes, draft.positions, diag, draft.unread);
  }
  for (const Diagnostic& d : diag.all()) {
    const std::string line = format_diagnostic(d);
    if (files::printable(line) != line) std::abort();
  }
  if (!read) return 0;

  bool written_end = false;
  const std::string written = write_script(first.text, written_end);
  ScriptSource second;
  Diagnostics again;
  if (!read_script("script.txt", written, written_end, second, again)) std::abort();
  if (second.text != first.text || again.warning_count() != 0) std::abort();
  return 0;
}
