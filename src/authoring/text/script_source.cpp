// The scroll text as a UTF-8 file. Each character stands for its code-page-437
// byte, so the file shows the glyphs the fonts draw; a line break stands for
// one blank, so that a long text can be wrapped in an editor.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "authoring/text/script_scan.h"
#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"

namespace marquee::authoring {
namespace {

constexpr std::string_view k_end_mark = "[END]";
constexpr int k_max_errors = 20;
// The written script's lines are at most this many characters wherever the
// text has a single blank to break at.
constexpr std::size_t k_wrap_columns = 72;

// A byte for a character that could not be read, so that the bytes after
// it keep their places; the checks pass over any command that holds one.
constexpr uint8_t k_stand_in = '?';

struct Decoded {
  std::vector<uint8_t> bytes;
  ScriptPositions positions;
  std::vector<std::size_t> unread;
  SourcePosition end_of_file;
};

std::string describe(char32_t c) {
  std::string s = "'";
  // Control codes and lone accents are named by number only.
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0x0300 && c <= 0x036F))
    append_utf8(s, c);
  else
    s.clear();
  return s.empty() ? code_point_name(c) : s + "' (" + code_point_name(c) + ")";
}

// What to write instead of a character the code page lacks, where there is
// an obvious stand-in.
std::string suggestion(char32_t c) {
  switch (c) {
    case 0x09: return "; write blanks instead of a tab";
    case 0x2018:
    case 0x2019: return "; write ' instead";
    case 0x201C:
    case 0x201D: return "; write \" instead";
    case 0x2013:
    case 0x2014: return "; write - instead";
    case 0x2026: return "; write ... instead";
    case 0x03B2: return "; code page 437 draws beta as \xC3\x9F (U+00DF, byte E1h)";
    case 0x03BC: return "; write \xC2\xB5 (U+00B5, byte E6h)";
    default:
      if (c >= 0x0300 && c <= 0x036F)
        return "; it is an accent written apart from its letter: save the text composed (NFC), "
               "so that an accented letter is one character";
      return "; use a character of code page 437 (see the table in the docs), or leave it out";
  }
}

bool decode(const std::string& path, std::string_view utf8, Decoded& out, Diagnostics& diag) {
  int line = 1, column = 1, errors = 0;
  out.positions = ScriptPositions(path);
  std::size_t i = 0;
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte-order mark some editors write
  while (i < utf8.size()) {
    const int here_line = line, here_column = column;
    const char ch = utf8[i];
    if (ch == '\n' || ch == '\r') {
      i += (ch == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ? 2 : 1;
      out.bytes.push_back(' ');
      out.positions.push_back(here_line, here_column);
      ++line;
      column = 1;
      continue;
    }
    const Utf8Char u = decode_utf8(utf8, i);
    i += u.bytes;
    ++column;
    const auto stand_in = [&] {
      out.unread.push_back(out.bytes.size());
      out.bytes.push_back(k_stand_in);
      out.positions.push_back(here_line, here_column);
    };
    if (!u.ok) {
      stand_in();
      if (++errors <= k_max_errors) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02Xh", static_cast<unsigned>(static_cast<uint8_t>(ch)));
        diag.error({path, here_line, here_column},
                   std::string("byte ") + hex +
                       " is not UTF-8; save the script as UTF-8 (a text in code page 437 "
                       "needs converting first, e.g. iconv -f CP437 -t UTF-8)");
      }
      continue;
    }
    const std::optional<uint8_t> b = unicode_to_cp437(u.code);
    if (!b) {
      stand_in();
      if (++errors <= k_max_errors)
        diag.error({path, here_line, here_column}, no_cp437_character(u.code));
      continue;
    }
    out.bytes.push_back(*b);
    out.positions.push_back(here_line, here_column);
  }
  if (errors > k_max_errors)
    diag.error({path, 0, 0}, std::to_string(errors - k_max_errors) + " more characters like these");
  out.end_of_file = {path, line, column};
  // The line break an editor leaves at the end of the file is not a blank.
  if (!out.bytes.empty() && out.bytes.back() == ' ' && out.positions.back().line + 1 == line &&
      column == 1) {
    out.bytes.pop_back();
    out.positions.pop_back();
  }
  return errors == 0;
}

}  // namespace

std::string no_cp437_character(char32_t c) {
  return describe(c) + " has no code-page-437 character, and the fonts draw only those" +
         suggestion(c);
}

bool read_script(const std::string& path, std::string_view utf8, bool end_mark, ScriptSource& out,
                 Diagnostics& diag, ScriptDraft* draft) {
  Decoded d;
  // The rest is read with stand-ins for what could not be, so that one run
  // reports every error and warning of the script.
  bool ok = decode(path, utf8, d, diag);
  std::optional<std::size_t> swallowed;  // the command that would read an added [END]

  ScriptScan scan = scan_script(d.bytes);
  if (scan.end) {
    const std::size_t end = *scan.end;
    const auto rest = std::find_if(d.bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                   d.bytes.end(), [](uint8_t b) { return b != ' '; });
    if (rest != d.bytes.end())
      diag.warning(d.positions[static_cast<std::size_t>(rest - d.bytes.begin())],
                   "text after [END] is never shown; it is not stored (move it before the [END] "
                   "or delete it)");
    d.bytes.resize(end);
    d.positions.resize(end);
    std::erase_if(d.unread, [&](std::size_t i) { return i >= end; });
  } else if (end_mark) {
    diag.warning(d.end_of_file,
                 "the script has no [END]; one is added here (end the text with [END], or set "
                 "end_mark = false under [scroll] to store the text as it is)");
    for (const char c : k_end_mark) {
      d.bytes.push_back(static_cast<uint8_t>(c));
      d.positions.push_back(d.end_of_file);
    }
    scan = scan_script(d.bytes);
    if (!scan.end) {
      // The text ends inside a command, whose argument swallows the [END].
      const std::size_t start = scan.commands.empty() ? 0 : scan.commands.back().start;
      diag.error(d.positions[start],
                 "the script ends inside this command, which would read the added [END] as "
                 "its own; close the command with ] and end the script with [END]");
      swallowed = start;
      ok = false;
    }
  }

  if (d.bytes.size() > k_scroll_text_bytes) {
    const std::size_t over = d.bytes.size() - k_scroll_text_bytes;
    diag.error(d.positions[k_scroll_text_bytes],
               "the script is " + with_commas(d.bytes.size()) + " bytes with its [END], and " +
                   with_commas(k_scroll_text_bytes) + " fit: shorten it by " + with_commas(over) +
                   (over == 1 ? " byte" : " bytes") +
                   " (this is the first byte that does not fit)");
    ok = false;
  }
  if (draft != nullptr) {
    draft->bytes = d.bytes;
    draft->positions = d.positions;
    draft->unread = d.unread;
    if (swallowed) {
      // The checks read the text up to the broken command, and then an end.
      draft->bytes.resize(*swallowed);
      draft->positions.resize(*swallowed);
      const SourcePosition at = d.positions[*swallowed];
      for (const char c : k_end_mark) {
        draft->bytes.push_back(static_cast<uint8_t>(c));
        draft->positions.push_back(at);
      }
      std::erase_if(draft->unread, [&](std::size_t i) { return i >= *swallowed; });
    }
  }
  if (!ok) return false;
  ScriptSource result;
  std::copy(d.bytes.begin(), d.bytes.end(), result.text.begin());
  result.length = d.bytes.size();
  result.positions = std::move(d.positions);
  out = std::move(result);
  return true;
}

std::string write_script(const ScrollText& text, bool& end_mark) {
  const ScriptScan scan = scan_script(text);
  std::size_t length = text.size();
  end_mark = scan.end.has_value();
  if (end_mark) {
    length = *scan.end;
  } else {
    // The area beyond the text is zero, and reads back as zero.
    while (length > 0 && text[length - 1] == 0) --length;
  }
  // A line break reads back as one blank, so any single blank between two
  // characters that an editor keeps at a line's end and start can become
  // one. Blank-like characters (00h, FFh) are not trusted to that.
  const auto solid = [&](std::size_t i) {
    return text[i] != ' ' && text[i] != 0x00 && text[i] != 0xFF;
  };
  const auto breakable = [&](std::size_t i) {
    return text[i] == ' ' && i > 0 && i + 1 < length && solid(i - 1) && solid(i + 1);
  };
  std::string out;
  std::size_t column = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (breakable(i)) {
      // Break here when the text up to the next place that could take a
      // break would run past the width.
      std::size_t next = i + 1;
      while (next < length && !breakable(next)) ++next;
      if (column + (next - i) > k_wrap_columns) {
        out += '\n';
        column = 0;
        continue;
      }
    }
    append_utf8(out, cp437_to_unicode(text[i]));
    ++column;
  }
  if (length > 0) out += '\n';
  return out;
}

}  // namespace marquee::authoring
