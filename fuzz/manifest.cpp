// The show.toml reader on arbitrary text: every input is read, and every
// field's place asked for, as the checks of a show folder do; every
// diagnostic is one line that holds no control character.
#include "authoring/manifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/printable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marquee::authoring;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Manifest m;
  Diagnostics diag;
  read_manifest("show.toml", text, m, diag);
  for (int f = 0; f <= static_cast<int>(Field::protected_colours); ++f)
    for (int i = 0; i < 16; ++i) (void)m.place_of(static_cast<Field>(f), i);
  for (const Diagnostic& d : diag.all()) {
    const std::string line = format_diagnostic(d);
    if (marquee::files::printable(line) != line) std::abort();
  }
  return 0;
}
