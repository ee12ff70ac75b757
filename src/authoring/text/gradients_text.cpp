// The nine gradient patterns as text: a "pattern N" line, then 32 rows of 8
// ramp indexes in hexadecimal, laid out as the glyph area they colour (row
// 0 at the top, column 0 at the left). A pattern the text leaves out keeps
// the built-in one.
#include <cstdio>

#include "authoring/text/text_formats.h"
#include "authoring/text/text_lines.h"
#include "authoring/text/text_util.h"

namespace marquee::authoring {
namespace {

constexpr int k_rows = 32;
constexpr int k_columns = 8;

bool hex_byte(std::string_view token, uint8_t& value) {
  if (token.empty() || token.size() > 2) return false;
  uint32_t v = 0;
  for (const char ch : token) {
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit < 0) return false;
    v = v * 16 + static_cast<uint32_t>(digit);
  }
  value = static_cast<uint8_t>(v);
  return true;
}

// Ti writes ramp entries 0..size and Tg 0..size-1; a pattern entry past
// size takes whatever the ramp held before (a fade leaves palette bytes
// there).
std::string ramp_note(int pattern) {
  const int size = PatternSizes[pattern];
  return "Ti and Tg count " + std::to_string(size) +
         " for this pattern: Ti fills ramp entries 0.." + std::to_string(size) + ", Tg 0.." +
         std::to_string(size - 1);
}

}  // namespace

bool read_gradients(const std::string& path, std::string_view text, GradientPatternSet& out,
                    Diagnostics& diag) {
  GradientPatternSet set = standard_gradient_patterns();
  bool given[9] = {};
  int pattern = -1, row = k_rows;
  const int errors_before = diag.error_count();
  bool warned = false;
  const auto unfinished = [&](const SourcePosition& at) {
    if (pattern >= 0 && row < k_rows)
      diag.error(at, "pattern " + std::to_string(pattern) + " has " + std::to_string(row) +
                         " rows, and needs 32 of 8 entries each");
  };
  for (const TextLine& line : split_lines(text)) {
    const std::vector<Token> tokens = tokens_of(line.text);
    if (tokens.empty()) continue;
    const SourcePosition at{path, line.number, tokens[0].column};
    if (tokens[0].text == "pattern") {
      unfinished(at);
      uint32_t n = 0;
      if (tokens.size() != 2 || !parse_number(tokens[1].text, 8, n)) {
        diag.error(at, "write 'pattern N' with N from 0 to 8");
        pattern = -1;
        row = k_rows;
        continue;
      }
      pattern = static_cast<int>(n);
      if (given[pattern]) diag.error(at, "pattern " + std::to_string(pattern) + " is given twice");
      given[pattern] = true;
      row = 0;
      warned = false;
      continue;
    }
    if (pattern < 0) {
      diag.error(at, "a row of entries before the first 'pattern N' line");
      row = k_rows;
      continue;
    }
    if (row == k_rows) {
      diag.error(at, "pattern " + std::to_string(pattern) + " has more than 32 rows");
      continue;
    }
    if (tokens.size() != k_columns) {
      diag.error(at, "a row holds 8 ramp indexes in hexadecimal, 00..ff (found " +
                         std::to_string(tokens.size()) + ")");
      ++row;
      continue;
    }
    for (int c = 0; c < k_columns; ++c) {
      uint8_t v = 0;
      if (!hex_byte(tokens[c].text, v)) {
        diag.error({path, line.number, tokens[c].column},
                   "'" + std::string(tokens[c].text) +
                       "' is not a ramp index; write two hex digits, 00..ff");
        continue;
      }
      set[pattern][row * k_columns + c] = v;
      if (v > PatternSizes[pattern] && !warned) {
        warned = true;
        diag.warning({path, line.number, tokens[c].column},
                     "ramp index " + std::to_string(v) + " lies past what Ti and Tg write (" +
                         ramp_note(pattern) +
                         "): the show colours this pixel with whatever the "
                         "ramp held before, which a fade leaves as palette bytes");
      }
    }
    ++row;
  }
  unfinished({path, static_cast<int>(split_lines(text).size()) + 1, 1});
  if (diag.error_count() > errors_before) return false;
  out = set;
  return true;
}

std::string write_gradients(const GradientPatternSet& patterns) {
  std::string out =
      "; The nine gradient patterns of Ti and Tg. Each is 32 rows of 8 ramp indexes in\n"
      "; hexadecimal, laid out as the glyph area it colours; a pattern left out keeps\n"
      "; the built-in one.\n";
  for (int p = 0; p < 9; ++p) {
    out += "\npattern " + std::to_string(p) + "  ; " + ramp_note(p) + "\n";
    for (int r = 0; r < k_rows; ++r) {
      for (int c = 0; c < k_columns; ++c) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", patterns[p][r * k_columns + c]);
        out += (c == 0 ? "" : " ") + std::string(hex);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace marquee::authoring
