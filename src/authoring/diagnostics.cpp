#include "authoring/diagnostics.h"

#include <algorithm>
#include <limits>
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

void Diagnostics::sort(const std::vector<std::string>& file_order) {
  std::vector<std::string> files = file_order;
  for (const Diagnostic& d : all_)
    if (std::find(files.begin(), files.end(), d.where.file) == files.end())
      files.push_back(d.where.file);
  const auto rank = [&](const Diagnostic& d) {
    return std::find(files.begin(), files.end(), d.where.file) - files.begin();
  };
  // A line of 0 names the whole file: it goes after every line.
  const auto line = [](const Diagnostic& d) {
    return d.where.line > 0 ? d.where.line : std::numeric_limits<int>::max();
  };
  std::stable_sort(all_.begin(), all_.end(), [&](const Diagnostic& a, const Diagnostic& b) {
    const auto ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (line(a) != line(b)) return line(a) < line(b);
    return a.where.line > 0 && a.where.column < b.where.column;
  });
}

std::string format_diagnostic(const Diagnostic& d) {
  // File names, keys and values come from the sources, which may hold any
  // bytes: none of them reaches a terminal as a control character.
  std::string line = files::printable(d.where.file);
  if (d.where.line > 0)
    line += ":" + std::to_string(d.where.line) + ":" + std::to_string(d.where.column);
  line += d.severity == Severity::error ? ": error: " : ": warning: ";
  return line + files::printable(d.message);
}

std::string format_diagnostics(const Diagnostics& diag) {
  std::string lines;
  for (const Diagnostic& d : diag.all()) lines += format_diagnostic(d) + "\n";
  return lines;
}

}  // namespace marquee::authoring
