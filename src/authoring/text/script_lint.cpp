// Warnings for a script: every construct the show reads in a way the author
// may not expect, and every value outside the range its field is meant for,
// each with what the show will do with it.
#include <algorithm>
#include <span>
#include <string>

#include "authoring/text/script_scan.h"
#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"

namespace marquee::authoring {
namespace {

class Linter {
 public:
  Linter(const std::string& path, std::span<const uint8_t> text, const ScriptPositions& positions,
         std::span<const std::size_t> unread, Diagnostics& diag)
      : path_(path), text_(text), positions_(positions), unread_(unread), diag_(diag) {}

  SourcePosition at(std::size_t i) const {
    if (i < positions_.size()) return positions_[i];
    return {path_, 1, static_cast<int>(i) + 1};
  }
  void warn(std::size_t i, std::string message) { diag_.warning(at(i), std::move(message)); }

  // The characters from..to as text, for messages.
  std::string quote(std::size_t from, std::size_t to) const {
    std::string s = "'";
    for (std::size_t i = from; i < to && i < text_.size(); ++i)
      append_utf8(s, cp437_to_unicode(text_[i]));
    return s + "'";
  }

  // Whether a byte from..to (inclusive) stands for a character that could
  // not be read.
  bool holds_unread(std::size_t from, std::size_t to) const {
    const auto i = std::lower_bound(unread_.begin(), unread_.end(), from);
    return i != unread_.end() && *i <= to;
  }

  void command(const ScannedCommand& c);
  void arguments(const ScannedCommand& c, const std::string& name);
  void values(const ScannedCommand& c, const std::string& name);

 private:
  const std::string& path_;
  std::span<const uint8_t> text_;
  const ScriptPositions& positions_;
  std::span<const std::size_t> unread_;
  Diagnostics& diag_;
};

void Linter::command(const ScannedCommand& c) {
  const std::size_t last = c.ran_out                               ? text_.size()
                           : c.event == ScriptEvent::unknown_group ? c.start + 1
                           : c.event == ScriptEvent::unknown_sub   ? c.start + 2
                           : c.event == ScriptEvent::broken_end    ? c.mismatch
                                                                   : c.close;
  if (holds_unread(c.start, last)) return;
  switch (c.event) {
    case ScriptEvent::unknown_group:
      warn(c.start, quote(c.start, c.start + 2) +
                        " opens no command (commands begin with C, M, P, S or T, in capitals): "
                        "the show drops the '[' and displays the rest as text; write '[[' to "
                        "show a '['");
      return;
    case ScriptEvent::unknown_sub:
      warn(c.start, quote(c.start, c.start + 3) +
                        " is no command: the show drops these three "
                        "characters and displays what follows as text");
      return;
    case ScriptEvent::broken_end:
      warn(c.start, quote(c.start, c.mismatch + 1) +
                        " is not [END]: the show drops all but the last of these characters and "
                        "displays that one; write [END] to end the script, '[[' to show a '['");
      return;
    case ScriptEvent::command: break;
  }
  std::string name = "[";
  name += static_cast<char>(c.group);
  if (c.group != 'M') name += static_cast<char>(c.sub);
  name += "]";
  if (c.ran_out) {
    warn(c.start, name +
                      " runs past the end of the script: the show goes on reading at its "
                      "first byte; close the command with ']'");
    return;
  }
  const uint8_t sep = text_[c.separator];
  if (sep == ']' || sep == '[' || (sep >= '0' && sep <= '9'))
    warn(c.separator, "the character after " + name.substr(0, name.size() - 1) +
                          " is a separator the show skips unread, so " +
                          quote(c.separator, c.separator + 1) + " is lost; write a ',' there");
  arguments(c, name);
  if (text_[c.close] != ']')
    warn(c.close, name + " takes " +
                      std::to_string(command_argument_count(c.group, c.sub, c.arguments[0].value)) +
                      (c.arguments.size() == 1 ? " argument" : " arguments") + ": the show skips " +
                      quote(c.close, c.close + 1) +
                      " in place of its ']' and displays what follows as text");
  values(c, name);
}

void Linter::arguments(const ScannedCommand& c, const std::string& name) {
  for (const ScannedArgument& a : c.arguments) {
    if (text_[a.start] == ']') {
      warn(a.start, name +
                        " has fewer arguments than it takes: the show reads the ']' and the "
                        "text up to the next ',' or ']' as the next one, with the value 0");
      return;  // the rest run on through the text
    }
    const std::size_t chars = a.end - a.start;
    if (chars > 4)
      warn(a.start, "argument " + quote(a.start, a.end) + " of " + name + " has " +
                        std::to_string(chars) + " characters and 4 fit: the show keeps " +
                        quote(a.start, a.start + 4) + " (value " + std::to_string(a.value) +
                        ") and drops the rest");
    const std::size_t digits =
        static_cast<std::size_t>(std::find_if(text_.begin() + static_cast<std::ptrdiff_t>(a.start),
                                              text_.begin() + static_cast<std::ptrdiff_t>(a.end),
                                              [](uint8_t b) { return b < '0' || b > '9'; }) -
                                 text_.begin());
    if (digits < a.end)
      warn(digits, "argument " + quote(a.start, a.end) + " of " + name +
                       " is not a number: the "
                       "show reads the digits before " +
                       quote(digits, digits + 1) + ", value " + std::to_string(a.value));
  }
}

void Linter::values(const ScannedCommand& c, const std::string& name) {
  const std::vector<ScannedArgument>& args = c.arguments;
  const auto value_warning = [&](std::size_t n, const std::string& what) {
    if (n < args.size())
      warn(args[n].start, "value " + std::to_string(args[n].value) + " of " + name + ": " + what);
  };
  const auto byte_field = [&](std::size_t n) {
    if (n < args.size() && args[n].value > 255)
      value_warning(
          n, "the field holds 8 bits, so the show stores " + std::to_string(args[n].value & 0xFF));
  };
  const auto value = [&](std::size_t n) -> uint16_t { return n < args.size() ? args[n].value : 0; };
  const uint8_t sub = c.sub;
  switch (c.group) {
    case 'C':
      if (value(0) > 15) {
        value_warning(0, "the slots are 0..15, and the show ignores a command for any other");
        return;
      }
      for (std::size_t n = 1; n < args.size(); ++n) byte_field(n);
      if ((sub == 'c' && (value(3) & 0xFF) > 2) || (sub == 'd' && (value(1) & 0xFF) > 2))
        value_warning(sub == 'c' ? 3 : 1,
                      "modes are 0 (down), 1 (up) and 2 (off); the show "
                      "rotates any other mode down, as 0");
      return;
    case 'M': byte_field(0); return;
    case 'P':
      if (sub == 'c') {
        byte_field(0);
        for (std::size_t n = 1; n < 4; ++n)
          if ((value(n) & 0xFF) > 63)
            value_warning(n, "DAC levels are 0..63, and the DAC keeps the low six bits: " +
                                 std::to_string(value(n) & 0x3F));
      } else {
        byte_field(0);
        if ((value(0) & 0xFF) + value(1) > 256)
          value_warning(1, "the range runs past entry 255; the show restores entries " +
                               std::to_string(value(0) & 0xFF) + "..255 only");
      }
      return;
    case 'S':
      if (sub == 'b') byte_field(0);
      return;
    case 'T': break;
    default: return;
  }
  switch (sub) {
    case 'f':
      byte_field(0);
      if ((value(0) & 0xFF) > 7)
        value_warning(
            0, "font codes are 0..7; the show draws any higher code as 7 (the ROM 8x16 font)");
      return;
    case 's':
      if (value(0) > 3)
        value_warning(0, "speeds are 0..3; the show scrolls 8 pixels a frame, as 3 does");
      return;
    case 'i':
    case 'g':
      if (value(0) > 8) value_warning(0, "patterns are 0..8; the show uses pattern 8");
      for (std::size_t n = 1; n < args.size(); ++n) byte_field(n);
      return;
    case 'd':
    case 'c':
    case 'w': byte_field(0); return;
    case 'r':
      if (value(0) > 320)
        value_warning(0,
                      "the band ends at column 320 at most; the show lays text up to column 320");
      return;
    case 'l':
      if (value(0) >= 320)
        value_warning(0,
                      "the band's left column must lie left of its right one; the show lays no "
                      "text where left is not below right");
      return;
    case 't':
    case 'b':
      if (value(0) > 166)
        value_warning(0,
                      "the band's first row is at most 166, so that its 34 rows fit on screen; the "
                      "show draws it at row 166");
      return;
    case 'v':
      if (value(0) > 24)
        value_warning(0,
                      "a margin past 24 leaves no room for even an 8-row glyph in the 32 rows; the "
                      "show draws only the rows that fit");
      return;
    default: return;
  }
}

}  // namespace

void lint_script(const std::string& path, std::span<const uint8_t> text,
                 const ScriptPositions& positions, Diagnostics& diag,
                 std::span<const std::size_t> unread) {
  const ScriptScan scan = scan_script(text);
  Linter linter(path, text, positions, unread, diag);
  for (const ScannedCommand& c : scan.commands) linter.command(c);
  if (!scan.end)
    diag.warning(positions.empty() ? SourcePosition{path, 0, 0} : positions.back(),
                 "the script never reaches [END]: the show reads all " +
                     with_commas(k_scroll_text_bytes) +
                     " bytes (zeros past the text show as glyph 0) and starts over at the first");
}

}  // namespace marquee::authoring
