#include "authoring/diagnostics.h"

#include <utility>

#include "files/printable.h"

namespace marquee::authoring {

void Diagnostics::error(const SourcePosition& where, std::string message) {
  all_.push_back({where, Severity::error, std::move(message)});
  ++errors_;
}

void Diagnostics::warning(const SourcePosition& where, std::string message) {
  all_.push_back({where, Severity::warning, std::move(message)});
}

std::string format_diagnostic(const Diagnostic& d) {
  // File names, keys and values come from the sources, which may hold any
  // bytes: none of them reaches a terminal as a control character.
  std::string line = printable(d.where.file);
  if (d.where.line > 0)
    line += ":" + std::to_string(d.where.line) + ":" + std::to_string(d.where.column);
  line += d.severity == Severity::error ? ": error: " : ": warning: ";
  return line + printable(d.message);
}

std::string format_diagnostics(const Diagnostics& diag) {
  std::string lines;
  for (const Diagnostic& d : diag.all()) lines += format_diagnostic(d) + "\n";
  return lines;
}

}  // namespace marquee::authoring
