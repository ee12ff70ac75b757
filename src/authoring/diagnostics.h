// Diagnostics of show sources, one line each as compilers write them:
// "FILE:LINE:COLUMN: error|warning: message". Errors are what a build
// refuses; warnings name a value or construct the show treats as out of range
// or leaves open, and say what the show will do with it.
#pragma once

#include <string>
#include <vector>

namespace marquee::authoring {

enum class Severity { warning, error };

// A place in a source. Line and column count from 1; for a binary file, line
// is the pixel row or 1, column the pixel column or byte offset + 1. A line of
// 0 names the whole file.
struct SourcePosition {
  std::string file;
  int line = 0;
  int column = 0;
};

struct Diagnostic {
  SourcePosition where;
  Severity severity = Severity::error;
  std::string message;
};

class Diagnostics {
 public:
  void error(const SourcePosition& where, std::string message);
  void warning(const SourcePosition& where, std::string message);

  bool has_errors() const { return errors_ > 0; }
  int error_count() const { return errors_; }
  int warning_count() const { return static_cast<int>(all_.size()) - errors_; }
  const std::vector<Diagnostic>& all() const { return all_; }

  // Puts the diagnostics in the order a reader goes through the sources:
  // the files in the order given, then any other in the order it was first
  // named; within a file by line, then column, with those for the whole
  // file (line 0, such as "N more like these") after those at a place.
  // Diagnostics at the same place keep the order they were found in.
  void sort(const std::vector<std::string>& file_order);

 private:
  std::vector<Diagnostic> all_;
  int errors_ = 0;
};

// "FILE:LINE:COLUMN: error: message" ("FILE: error: message" for line 0),
// one line whose control characters are written out as files/printable.h
// says, so that it is safe to print.
std::string format_diagnostic(const Diagnostic& d);
// Every diagnostic, one line each, in the order they are held.
std::string format_diagnostics(const Diagnostics& diag);

}  // namespace marquee::authoring
