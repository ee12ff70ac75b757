// The text sources of a show folder: the script (UTF-8 through code page
// 437), the tune (PLAY notation or one NoteRecord a line), the gradient
// patterns and font banks as text. Readers take the text and the file's name
// for diagnostics; writers give the text that reads back to the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/diagnostics.h"
#include "core/presentation.h"

namespace marquee::authoring {

// Code page 437: every byte has a character (00h U+0000, 01h-1Fh and 7Fh the
// glyphs the ROM fonts draw, FFh U+00A0).
char32_t cp437_to_unicode(uint8_t byte);
std::optional<uint8_t> unicode_to_cp437(char32_t c);

// Where each byte of a script came from: one file, and a line and column
// for each byte. Eight bytes a byte, whatever the file's name, so that
// even the largest script a folder may hold takes little memory.
class ScriptPositions {
 public:
  ScriptPositions() = default;
  explicit ScriptPositions(std::string file) : file_(std::move(file)) {}
  // count bytes of a binary file from byte offset `first`: line 1, the
  // column the offset + 1, as diagnostics name a byte of such a file.
  static ScriptPositions byte_offsets(std::string file, std::size_t first, std::size_t count) {
    ScriptPositions p(std::move(file));
    p.at_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) p.push_back(1, static_cast<int>(first + i + 1));
    return p;
  }

  void push_back(int line, int column) { at_.push_back({line, column}); }
  void push_back(const SourcePosition& where) { push_back(where.line, where.column); }
  void pop_back() { at_.pop_back(); }
  void resize(std::size_t n) { at_.resize(n); }
  std::size_t size() const { return at_.size(); }
  bool empty() const { return at_.empty(); }
  const std::string& file() const { return file_; }
  SourcePosition operator[](std::size_t i) const { return {file_, at_[i].line, at_[i].column}; }
  SourcePosition back() const { return (*this)[at_.size() - 1]; }

 private:
  struct LineColumn {
    int line = 0;
    int column = 0;
  };
  std::string file_;
  std::vector<LineColumn> at_;
};

struct ScriptSource {
  ScrollText text{};
  std::size_t length = 0;     // bytes stored, [END] included
  ScriptPositions positions;  // where each stored byte came from
};

// A script as far as it could be read, for the checks of one with errors:
// every byte (past 7,000 too), where each came from, and the bytes that stand
// in for characters that could not be read. A text that ends inside a
// command is cut before that command.
struct ScriptDraft {
  std::vector<uint8_t> bytes;
  ScriptPositions positions;
  std::vector<std::size_t> unread;  // ascending
};

// A line break (LF, CR LF, CR) is one blank; one at the very end is ignored;
// text after [END] is a warning and is not stored; a text without [END] gets
// one, with a warning, unless end_mark is false. Every error and warning of
// the text is reported; out is left as it was when there is an error, and
// draft (when given) holds what could be read either way.
bool read_script(const std::string& path, std::string_view utf8, bool end_mark, ScriptSource& out,
                 Diagnostics& diag, ScriptDraft* draft = nullptr);
// Why a character cannot be stored: "'日' (U+65E5) has no code-page-437
// character, ...", with what to write instead where there is an obvious
// stand-in.
std::string no_cp437_character(char32_t c);
// The stored script as UTF-8, up to and including the [END] the show reaches
// (when there is none, the whole area up to its last non-zero byte, which
// reads back to the same area; end_mark is then false). Lines are wrapped at
// single blanks only, so that an editor that strips trailing blanks changes
// nothing.
std::string write_script(const ScrollText& text, bool& end_mark);
// Warnings for what the show treats as out of range or leaves open in a
// script: arguments longer than four characters, unknown command letters,
// font codes above 7, no [END], ...; positions as read_script gave them
// (empty: byte offsets in `path`). A command that holds one of the `unread`
// bytes (ascending) is passed over: its values are not known.
void lint_script(const std::string& path, std::span<const uint8_t> text,
                 const ScriptPositions& positions, Diagnostics& diag,
                 std::span<const std::size_t> unread = {});

// PLAY notation into the tune's header and NoteRecords. Every mistake is
// one error, after which reading goes on at the next command letter, comment
// or line; out is left as it was when there is an error.
bool read_play_tune(const std::string& path, std::string_view text, Tune& out, Diagnostics& diag);
// Where read_tune_notes found the count line (line 0 when there is none)
// and each record, so that lint_tune can name the lines of tune.notes.
struct TuneNotesPositions {
  SourcePosition count;
  std::vector<SourcePosition> records;
};
// One NoteRecord a line, after an optional "count N" line. Every error is
// reported; out is left as it was when there is one. positions (when given)
// are filled either way, and draft with the records that could be read, a
// rest of length 0 standing for each one that could not, so that the checks
// can still name every record.
bool read_tune_notes(const std::string& path, std::string_view text, Tune& out, Diagnostics& diag,
                     TuneNotesPositions* positions = nullptr, Tune* draft = nullptr);
std::string write_tune_notes(const Tune& tune);
// Warnings for records the show treats as out of range (octave above 8, a
// length of 12,288 or more, ...); without positions they name the byte
// offset in the Tune record.
void lint_tune(const std::string& path, const Tune& tune, Diagnostics& diag,
               const TuneNotesPositions* positions = nullptr);
// The tune's playing time in ticks and in seconds.
struct TuneLength {
  uint64_t ticks = 0;
  double seconds = 0;
};
TuneLength tune_length(const Tune& tune);

// The nine gradient patterns as text.
bool read_gradients(const std::string& path, std::string_view text, GradientPatternSet& out,
                    Diagnostics& diag);
std::string write_gradients(const GradientPatternSet& patterns);

// A font bank in the glyph text format: "glyph 0xNN" then 16 rows of '#' and
// '.'; ';' starts a comment.
bool read_glyph_bank(const std::string& path, std::string_view text, FontBank& out,
                     Diagnostics& diag);
std::string write_glyph_bank(const FontBank& bank);

}  // namespace marquee::authoring
