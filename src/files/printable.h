// Text from files and other programs as it may reach a terminal. A
// terminal obeys control characters wherever they come from: ESC and CSI
// sequences move the cursor, clear the screen, set the window title or,
// through OSC 52, the clipboard. Every message that quotes an input (a
// file name, a key, a value, a line another program printed) passes
// through here first.
#pragma once

#include <string>
#include <string_view>

namespace marquee::files {

// text with every control character written out: C0 controls and DEL as
// \xNN ("\x1b"), C1 controls encoded in UTF-8 as U+NNNN ("U+009B"), and
// each byte that is not part of a well-formed UTF-8 character as \xNN, so
// that no terminal can read it as an 8-bit control either. All else is kept
// as it is; text without such bytes comes back unchanged, and so does text
// that has been through here once.
std::string printable(std::string_view text);

// The same for text of several lines: the line feeds are kept.
std::string printable_lines(std::string_view text);

}  // namespace marquee::files
