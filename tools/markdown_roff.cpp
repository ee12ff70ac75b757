/*
 * Builds man-page source from Markdown in one pass: the text is cut into lines, and a single index
 * moves over them while each kind of block consumes the lines that belong to it and writes its
 * macros. Prose goes through the inline reader, which finds markup first and escapes only the text
 * between, so the font changes it adds are not escaped themselves. The guard against a leading
 * control character comes last, because it has to see the first character of the finished output
 * line. Code blocks skip the inline reader and are only escaped and guarded.
 */
#include "markdown_roff.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace marquee::tools {

namespace {

// The next UTF-8 code point of s at i, advancing i; a broken sequence
// gives its first byte.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  uint32_t c = more == 3 ? b & 0x07u : more == 2 ? b & 0x0Fu : more == 1 ? b & 0x1Fu : b;
  // On a sequence cut off by the end of s, i has moved past the first byte only, so the bytes
  // after it are read again on their own.
  if (b < 0x80 || i + static_cast<size_t>(more) > s.size()) return b;
  for (size_t k = i; k < i + static_cast<size_t>(more); ++k)
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return b;
  // Each following byte adds six bits: E2 80 94 starts as 2, becomes 0x80, then 0x2014.
  for (; more > 0; --more) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
  return c;
}

// Characters escaped, no markup read; a leading '.' or '\'' would be a
// request.
std::string escape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const char ch = s[i];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      // The longest result is \[u, six hex digits, ] and the terminator, 11 bytes, as four-byte
      // sequences carry at most 21 bits.
      char name[16];
      // next_code_point moves i itself, hence the continue past the ++i below.
      std::snprintf(name, sizeof name, "\\[u%04X]", next_code_point(s, i));
      out += name;
      continue;
    }
    ++i;
    if (ch == '\\')
      out += "\\e";
    else if (ch == '-')
      out += "\\-";
    else
      out += ch;
  }
  return out;
}

// \& prints nothing but takes the first column, so roff reads the line as text. Only the start of
// the string is checked, so pass one output line at a time.
std::string guard_line_start(std::string line) {
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
  return line;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Inline markup: `code` and **bold** in bold, *emphasis* in italics,
// [text](target) as its text, \| as |.
std::string inline_markup(std::string_view s, bool fonts) {
  std::string out;
  size_t plain = 0;
  // plain is the start of the text not yet written. A branch that recognises markup flushes up to
  // i, then moves plain and i together past the markup; moving only one would repeat or lose text.
  auto flush = [&](size_t end) {
    out += escape(s.substr(plain, end - plain));
    plain = end;
  };
  for (size_t i = 0; i < s.size();) {
    // Tested before the other markup so that an escaped star or backtick cannot open a span.
    if (s[i] == '\\' && i + 1 < s.size() && std::ispunct(static_cast<unsigned char>(s[i + 1]))) {
      flush(i);
      out += escape(s.substr(i + 1, 1));
      plain = i += 2;
      continue;
    }
    if (s[i] == '`') {
      const size_t end = s.find('`', i + 1);
      // Without a closing backtick the character stays in the plain run and is written as it is.
      if (end != std::string_view::npos) {
        flush(i);
        const std::string code = escape(s.substr(i + 1, end - i - 1));
        out += fonts ? "\\fB" + code + "\\fR" : code;
        plain = i = end + 1;
        continue;
      }
    }
    if (starts_with(s.substr(i), "**")) {
      const size_t end = s.find("**", i + 2);
      if (end != std::string_view::npos && end > i + 2) {
        flush(i);
        // Fonts are off inside, since an inner \fR would return to roman and end the bold too
        // early.
        const std::string inner = inline_markup(s.substr(i + 2, end - i - 2), false);
        out += fonts ? "\\fB" + inner + "\\fR" : inner;
        plain = i = end + 2;
        continue;
      }
    }
    // A star before a space is plain text, so "2 * 3" keeps its star.
    if (s[i] == '*' && i + 1 < s.size() && !std::isspace(static_cast<unsigned char>(s[i + 1]))) {
      const size_t end = s.find('*', i + 1);
      if (end != std::string_view::npos && !std::isspace(static_cast<unsigned char>(s[end - 1]))) {
        flush(i);
        const std::string inner = inline_markup(s.substr(i + 1, end - i - 1), false);
        out += fonts ? "\\fI" + inner + "\\fR" : inner;
        plain = i = end + 1;
        continue;
      }
    }
    // An image is handled like a link and leaves its alternative text: "[a](b)" has close at 2 and
    // end at 5, so "a" is written and reading resumes at 6.
    if (s[i] == '[' || (s[i] == '!' && i + 1 < s.size() && s[i + 1] == '[')) {
      const size_t open = s[i] == '!' ? i + 1 : i;
      const size_t close = s.find("](", open);
      const size_t end = close == std::string_view::npos ? close : s.find(')', close);
      if (end != std::string_view::npos) {
        flush(i);
        out += inline_markup(s.substr(open + 1, close - open - 1), fonts);
        plain = i = end + 1;
        continue;
      }
    }
    ++i;
  }
  flush(s.size());
  return out;
}

// Splits at unescaped pipes and leaves the escapes in place: "| a | b \| c |" gives "a" and "b \|
// c". The cells are views into the row's text.
std::vector<std::string_view> table_cells(std::string_view row) {
  row = trim(row);
  if (starts_with(row, "|")) row.remove_prefix(1);
  if (!row.empty() && row.back() == '|' && (row.size() < 2 || row[row.size() - 2] != '\\'))
    row.remove_suffix(1);
  std::vector<std::string_view> cells;
  size_t start = 0;
  // Runs one step past the last character so that the final cell, which has no pipe after it, is
  // stored too.
  for (size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] == '\\') {
      ++i;
      continue;
    }
    if (i == row.size() || row[i] == '|') {
      cells.push_back(trim(row.substr(start, i - start)));
      start = i + 1;
    }
  }
  return cells;
}

bool is_table_rule(std::string_view line) {
  line = trim(line);
  if (line.empty() || line[0] != '|') return false;
  for (char c : line)
    if (c != '|' && c != '-' && c != ':' && c != ' ') return false;
  return true;
}

// A pipe table for tbl: a bold header, each cell a text block so that long
// cells wrap, the last column taking the width that is left.
void write_table(std::ostringstream& out, const std::vector<std::string_view>& rows) {
  size_t columns = 0;
  for (std::string_view r : rows) columns = std::max(columns, table_cells(r).size());
  if (columns == 0) return;
  // The column with the most text takes the width the others leave.
  std::vector<size_t> text_size(columns, 0);
  // A column is measured by its longest single cell, in bytes of Markdown; on a tie the leftmost
  // column wins.
  for (std::string_view r : rows) {
    const std::vector<std::string_view> cells = table_cells(r);
    for (size_t c = 0; c < cells.size(); ++c)
      text_size[c] = std::max(text_size[c], cells[c].size());
  }
  const auto widest =
      static_cast<size_t>(std::max_element(text_size.begin(), text_size.end()) - text_size.begin());
  out << ".TS\ntab(\t);\n";
  // The first format line covers the header row and the second all later rows. Three columns with
  // the middle one widest give "lb lb lb" and "l lx l.", the period ending the format.
  for (size_t c = 0; c < columns; ++c) out << (c ? " " : "") << "lb";
  out << "\n";
  for (size_t c = 0; c < columns; ++c) out << (c ? " " : "") << (c == widest ? "lx" : "l");
  out << ".\n";
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r == 1 && is_table_rule(rows[r])) continue;
    const std::vector<std::string_view> cells = table_cells(rows[r]);
    for (size_t c = 0; c < columns; ++c) {
      if (c) out << "\t";
      // In a table \| is a pipe, inside code too.
      std::string cell = c < cells.size() ? std::string(cells[c]) : "";
      for (size_t at; (at = cell.find("\\|")) != std::string::npos;) cell.erase(at, 1);
      // The header is already bold through lb, and a \fR in it would switch that off.
      const std::string text = inline_markup(cell, r != 0);
      // tbl wants a line break after T{ and T} at the start of a line, so the cell begins an input
      // line and needs the guard.
      out << "T{\n" << guard_line_start(text) << "\nT}";
    }
    out << "\n";
  }
  out << ".TE\n";
}

// Counts the leading # signs, which a space must follow: "## Name" is 2, "##Name" is 0.
int heading_level(std::string_view line) {
  int level = 0;
  while (static_cast<size_t>(level) < line.size() && line[static_cast<size_t>(level)] == '#')
    ++level;
  return level > 0 && static_cast<size_t>(level) < line.size() &&
                 line[static_cast<size_t>(level)] == ' '
             ? level
             : 0;
}

// Sets text_at to where the item's text begins, 4 for "12. x"; it is left alone when the line is
// no item.
bool is_list_item(std::string_view line, size_t& text_at) {
  if (starts_with(line, "- ") || starts_with(line, "* ")) {
    text_at = 2;
    return true;
  }
  size_t d = 0;
  while (d < line.size() && std::isdigit(static_cast<unsigned char>(line[d]))) ++d;
  if (d > 0 && starts_with(line.substr(d), ". ")) {
    text_at = d + 2;
    return true;
  }
  return false;
}

}  // namespace

std::string roff_verbatim_line(std::string_view line) { return guard_line_start(escape(line)); }

std::string roff_text(std::string_view markdown) {
  return guard_line_start(inline_markup(markdown, true));
}

// No guard is needed here, as the callers below put the title after a macro or font change on the
// same line.
std::string roff_heading(std::string_view markdown) { return inline_markup(trim(markdown), false); }

std::string markdown_to_roff(std::string_view markdown, Nesting nesting) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at <= markdown.size();) {
    size_t end = markdown.find('\n', at);
    if (end == std::string_view::npos) end = markdown.size();
    lines.push_back(markdown.substr(at, end - at));
    at = end + 1;
  }
  std::ostringstream out;
  bool in_section = false;
  auto section = [&](std::string_view title, bool upper) {
    std::string t = roff_heading(title);
    if (upper)
      for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out << ".SH \"" << t << "\"\n";
    in_section = true;
  };
  // There is no step in the loop header: each branch must consume at least one line, or the loop
  // would not end.
  for (size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (trim(line).empty()) {
      ++i;
      continue;
    }
    if (const int level = heading_level(line); level > 0) {
      const std::string_view title = line.substr(static_cast<size_t>(level) + 1);
      // With Nesting::top a single # gives 0, which matches no case below, so the title is
      // dropped.
      const int shown = nesting == Nesting::top ? level - 1 : level;
      if (shown == 1)
        section(title, true);
      else if (shown == 2)
        out << ".SS \"" << roff_heading(title) << "\"\n";
      else if (shown >= 3)
        out << ".PP\n\\fB" << roff_heading(title) << "\\fR\n";
      ++i;
      continue;
    }
    if (!in_section) section("DESCRIPTION", false);
    if (starts_with(trim(line), "```")) {
      out << ".PP\n.RS 4\n.nf\n";
      // Starts after the opening fence and takes lines untrimmed to keep their indentation. An
      // unclosed block runs to the end of the document, where the extra ++i below does no harm.
      for (++i; i < lines.size() && !starts_with(trim(lines[i]), "```"); ++i)
        out << roff_verbatim_line(lines[i]) << "\n";
      out << ".fi\n.RE\n";
      ++i;
      continue;
    }
    if (starts_with(trim(line), "|")) {
      std::vector<std::string_view> rows;
      for (; i < lines.size() && starts_with(trim(lines[i]), "|"); ++i) rows.push_back(lines[i]);
      write_table(out, rows);
      continue;
    }
    size_t text_at = 0;
    if (is_list_item(line, text_at)) {
      const bool bullet = line[0] == '-' || line[0] == '*';
      // The tag is the marker without its space: "12. x" has text_at 4, so the macro reads ".IP
      // 12. 4".
      out << ".IP " << (bullet ? "\\(bu 2" : std::string(line.substr(0, text_at - 1)) + " 4")
          << "\n"
          << roff_text(line.substr(text_at)) << "\n";
      // The item goes on over the lines indented under it.
      for (++i; i < lines.size() && starts_with(lines[i], "  ") && !trim(lines[i]).empty(); ++i)
        out << roff_text(trim(lines[i])) << "\n";
      continue;
    }
    // A paragraph; one that is only an image is left out.
    out << ".PP\n";
    // Repeats the tests of the branches above so that a paragraph stops where another block
    // starts. The first line has already failed them all, so at least one line is consumed.
    for (; i < lines.size() && !trim(lines[i]).empty() && heading_level(lines[i]) == 0 &&
           !starts_with(trim(lines[i]), "```") && !starts_with(trim(lines[i]), "|") &&
           !is_list_item(lines[i], text_at);
         ++i)
      if (!starts_with(trim(lines[i]), "![")) out << roff_text(trim(lines[i])) << "\n";
  }
  return out.str();
}

}  // namespace marquee::tools
