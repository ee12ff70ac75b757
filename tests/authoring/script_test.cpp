// The script as UTF-8: reading, writing back, and the warnings of lint_script.
#include <gtest/gtest.h>

#include <cstring>

#include "authoring/text/text_formats.h"
#include "core/builtin_presentation.h"
#include "text_support.h"

namespace marquee::authoring {
namespace {

// Checks the three sides of script handling against one another: read_script turns UTF-8 into the
// bytes of the scroll area, write_script turns the area back into text, and lint_script warns
// about commands in it. Areas are built here by stored, which fills the rest with zeros and cuts
// off what does not fit, and bytes_of returns just the part a reader counted as script.
// expect_round_trip chains the writer and the reader. The lint tests mostly read a script first
// and pass its positions on, so that warnings name places in the source text; without positions
// they name byte offsets.
ScrollText stored(std::string_view bytes) {
  ScrollText t{};
  std::memcpy(t.data(), bytes.data(), std::min(bytes.size(), t.size()));
  return t;
}

// The length includes the [END], and the zeros that fill the area after it are left out. The
// result is in code page 437, so it can be compared with byte strings but not with the UTF-8
// source once a character is beyond ASCII.
std::string bytes_of(const ScriptSource& s) {
  return std::string(reinterpret_cast<const char*>(s.text.data()), s.length);
}

// write_script, then read_script of what it wrote, gives the same area up
// to the [END] (past it the written text stops, and the area reads back
// zero), and no line of the text begins or ends with a blank.
void expect_round_trip(const ScrollText& text, const std::string& label) {
  // write_script clears this when the text has no [END] that counts. The reader has to get the
  // same answer: told true, it would add an [END] and warn, and both the empty diagnostics and the
  // comparison below would fail.
  bool end_mark = true;
  const std::string utf8 = write_script(text, end_mark);
  ScriptSource back;
  Diagnostics diag;
  ASSERT_TRUE(read_script("script.txt", utf8, end_mark, back, diag)) << label << "\n"
                                                                     << format_diagnostics(diag);
  EXPECT_EQ(diag.all().size(), 0u) << label << "\n" << format_diagnostics(diag);
  // The size of the area stands for no difference. One index in the failure message is easier to
  // use than a printout of two whole areas.
  std::size_t first_difference = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For "shown[END]never read" the reader counts 10 bytes, so bytes 0..9 must match the original
    // and every later one must be zero. Without an end mark the whole area is compared.
    const uint8_t expected = i < back.length || !end_mark ? text[i] : 0;
    if (back.text[i] != expected) {
      first_difference = i;
      break;
    }
  }
  EXPECT_EQ(first_difference, text.size()) << label << ": byte " << first_difference << " differs";
  ASSERT_FALSE(utf8.empty());
  EXPECT_EQ(utf8.back(), '\n') << label;
  for (std::size_t start = 0; start < utf8.size();) {
    const std::size_t end = utf8.find('\n', start);
    // An empty line has no last character to look at, and the final line break has no line after
    // it. Every break inside the text reads back as one blank, so a further blank next to it would
    // be a second one that is hard to see.
    if (end > start && end + 1 < utf8.size()) {
      EXPECT_NE(utf8[end - 1], ' ') << label << ": a line ends in a blank";
      EXPECT_NE(utf8[end + 1], ' ') << label << ": a wrapped line starts with a blank";
    }
    start = end + 1;
  }
}

TEST(Script, BuiltInScriptReadsAsStoredAndWritesBackTheSame) {
  const std::string file = testing::repo_file("assets/script.txt");
  ScriptSource s;
  Diagnostics diag;
  ASSERT_TRUE(read_script("script.txt", file, true, s, diag)) << format_diagnostics(diag);
  EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
  EXPECT_EQ(s.length, 864u);
  // This holds only while the first 864 bytes of the file are plain ASCII without a line break: a
  // break would be stored as a blank, and a longer character would shift everything after it.
  EXPECT_EQ(bytes_of(s), file.substr(0, 864));
  const auto builtin = testing::decode(builtin_presentation_file());
  // Compares the whole area, including the zeros after the [END].
  EXPECT_EQ(s.text, builtin->scroll_text);
  expect_round_trip(builtin->scroll_text, "the built-in script");
}

TEST(Script, WrittenTextReadsBackToTheSameBytes) {
  std::string every_byte;
  // Includes the bytes that are control characters in ASCII, such as 0, 10 and 13. They must be
  // written as the characters code page 437 shows for them, since a raw line break would read back
  // as a blank.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::string words;
  // Every seventh word, from word0 on, is followed by three blanks, so a line may have to be
  // broken within or beside a run.
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + (i % 7 == 0 ? "   " : " ");
  std::string no_end(k_scroll_text_bytes, 'x');
  // Puts a blank at 5, 14, 23 and so on, which gives the writer places to break a text that fills
  // the area to its last byte.
  for (std::size_t i = 5; i < no_end.size(); i += 9) no_end[i] = ' ';
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"every byte", every_byte + "[END]"},
      {"every byte, twice, blanks between", every_byte + " " + every_byte + " [END]"},
      {"words and runs of blanks", words + "[END]"},
      {"blanks at both ends", "   lead and trail   [END]"},
      {"a full area without [END]", no_end},
      {"a short text without [END]", "no end here"},
      {"garbage after [END]", std::string("shown[END]never read") + '\0' + "x"},
      {"[[END] is no end", "a [[END] b [END]"},
      {"an argument swallows an [END]", "[Tf,[END]x[END]"},
  };
  // In the last row the first [END] is taken as an argument of [Tf, so the script runs to the
  // second one and is 15 bytes long.
  for (const auto& c : cases) expect_round_trip(stored(c.bytes), c.label);
}

TEST(Script, LineBreaksAreBlanksAndTheLastOneIsIgnored) {
  const struct {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xBFbom" would read the b as part of the number.
    std::string utf8, bytes;
  } cases[] = {
      {"a\nb[END]", "a b[END]"},
      {"a\r\nb[END]", "a b[END]"},
      {"a\rb[END]", "a b[END]"},
      {"a[END]\n", "a[END]"},
      {"a[END]\r\n", "a[END]"},
      {"a\n\n[END]", "a  [END]"},
      {"\xEF\xBB\xBF"
       "bom[END]",
       "bom[END]"},
      {"\xC3\xA9\xE2\x96\x91\xE2\x95\x90\xE2\x8C\x82\xE2\x98\xBA\xC2\xA0[END]",
       "\x82\xB0\xCD\x7F\x01\xFF[END]"},
      {"a[END]\n  \n", "a[END]"},
  };
  for (const auto& c : cases) {
    ScriptSource s;
    Diagnostics diag;
    ASSERT_TRUE(read_script("s.txt", c.utf8, true, s, diag)) << c.utf8 << "\n"
                                                             << format_diagnostics(diag);
    EXPECT_EQ(bytes_of(s), c.bytes) << c.utf8;
    // Blank lines after the [END] are dropped in silence; other text there gives a warning, as a
    // later test shows.
    EXPECT_EQ(diag.all().size(), 0u) << c.utf8 << "\n" << format_diagnostics(diag);
    // There is one position for each stored byte, not for each UTF-8 byte. The row of six special
    // characters takes 16 bytes in the source but 6 in the area, so with its [END] it has 11
    // positions.
    EXPECT_EQ(s.positions.size(), s.length);
  }
}

TEST(Script, PositionsAreLinesAndColumnsOfCharacters) {
  ScriptSource s;
  Diagnostics diag;
  // Stored byte 2 is the second é. It is the third character but starts at the fourth UTF-8 byte,
  // so a column counted in bytes would be wrong. The line break has a position of its own, 1:4, as
  // the blank it becomes.
  ASSERT_TRUE(read_script("s.txt", "\xC3\xA9t\xC3\xA9\nab[END]", true, s, diag));
  const struct {
    std::size_t byte;
    int line, column;
  } cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 1, 4}, {4, 2, 1}, {6, 2, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.positions[c.byte].line, c.line) << "byte " << c.byte;
    EXPECT_EQ(s.positions[c.byte].column, c.column) << "byte " << c.byte;
  }
}

TEST(Script, ErrorsAndWarningsNameTheirPlace) {
  // 6,996 characters, which with the five of [END] make 7,001, one more than the area holds. The
  // error points at column 7,001, the first character that does not fit.
  const std::string over(k_scroll_text_bytes - 4, 'x');
  const struct {
    std::string utf8;
    bool end_mark, ok;
    Severity severity;
    int line, column;
    const char* says;
  } cases[] = {
      {"ab\ncd\xFF"
       "e[END]",
       true, false, Severity::error, 2, 3, "byte FFh is not UTF-8"},
      {"ab\xC3", true, false, Severity::error, 1, 3, "not UTF-8"},
      {"\xC0\xAF[END]", true, false, Severity::error, 1, 1, "not UTF-8"},      // overlong
      {"\xED\xA0\x80[END]", true, false, Severity::error, 1, 1, "not UTF-8"},  // surrogate
      {"price \xE2\x82\xAC"
       "5[END]",
       true, false, Severity::error, 1, 7, "(U+20AC) has no code-page-437"},
      {"a\tb[END]", true, false, Severity::error, 1, 2, "U+0009 has no code-page-437 character"},
      {"cafe\xCC\x81[END]", true, false, Severity::error, 1, 5, "composed (NFC)"},
      {over + "[END]", true, false, Severity::error, 1, 7001, "shorten it by 1 byte"},
      {over + "yy[END]", true, false, Severity::error, 1, 7001, "7,003 bytes with its [END]"},
      {"a[END]\nmore", true, true, Severity::warning, 2, 1, "text after [END]"},
      {"no end\n", true, true, Severity::warning, 2, 1, "one is added"},
      {"[Tf,3", true, false, Severity::error, 1, 1, "ends inside this command"},
  };
  for (const auto& c : cases) {
    ScriptSource s;
    // A length that no row would produce by accident, to show that a failed read does not store
    // into its argument.
    s.length = 3;
    Diagnostics diag;
    EXPECT_EQ(read_script("s.txt", c.utf8, c.end_mark, s, diag), c.ok) << c.says;
    if (!c.ok) {
      EXPECT_EQ(s.length, 3u) << c.says << ": a failed read leaves the script as it was";
    }
    // Looks for the first diagnostic of the expected severity, so that one of another kind before
    // it does not break the row.
    const auto first = std::find_if(diag.all().begin(), diag.all().end(),
                                    [&](const Diagnostic& d) { return d.severity == c.severity; });
    ASSERT_NE(first, diag.all().end()) << c.says << "\n" << format_diagnostics(diag);
    const Diagnostic& d = *first;
    EXPECT_EQ(d.where.file, "s.txt");
    EXPECT_EQ(d.where.line, c.line) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << format_diagnostics(diag);
  }
}

TEST(Script, EndMarkDecidesWhetherOneIsAdded) {
  for (const bool end_mark : {true, false}) {
    ScriptSource s;
    Diagnostics diag;
    ASSERT_TRUE(read_script("s.txt", "hello", end_mark, s, diag));
    EXPECT_EQ(bytes_of(s), end_mark ? "hello[END]" : "hello");
    EXPECT_EQ(diag.warning_count(), end_mark ? 1 : 0) << format_diagnostics(diag);
  }
  // Without an end mark the whole area may hold text.
  ScriptSource s;
  Diagnostics diag;
  // With no [END] to add, all 7,000 bytes are free for text, and one more byte is too many.
  EXPECT_TRUE(read_script("s.txt", std::string(k_scroll_text_bytes, 'x'), false, s, diag));
  EXPECT_FALSE(read_script("s.txt", std::string(k_scroll_text_bytes + 1, 'x'), false, s, diag));
}

TEST(ScriptLint, WarnsWhereTheShowReadsOtherwiseThanWritten) {
  const struct {
    std::string script;
    // Points at the part that is wrong: in [Tf,3,4] at the surplus 4 in column 7, in [Cs,1] at the
    // bracket where an argument is missing, and for a script without an end at its last character.
    int column;  // of the first warning, in a one-line script
    const char* says;
  } cases[] = {
      {"[Tl,12345][END]", 5, "has 5 characters and 4 fit"},
      {"[Qx,1][END]", 1, "opens no command"},
      {"[tf,1][END]", 1, "opens no command"},
      {"[Tz,5][END]", 1, "is no command"},
      {"[ENX [END]", 1, "is not [END]"},
      {"[Tf,9][END]", 5, "font codes are 0..7"},
      {"[Tf2][END]", 4, "separator"},
      {"[Tf,3,4][END]", 7, "takes 1 argument"},
      {"[Cs,1][END]", 6, "fewer arguments"},
      {"[Tf, 3][END]", 5, "is not a number"},
      {"[Ts,7][END]", 5, "speeds are 0..3"},
      {"[Ti,9,20][END]", 5, "patterns are 0..8"},
      {"[Cc,16,1,2,0,0][END]", 5, "slots are 0..15"},
      {"[Cd,1,5][END]", 7, "modes are 0"},
      {"[Pc,1,64,0,0][END]", 7, "low six bits"},
      {"[Pr,250,10][END]", 9, "past entry 255"},
      {"[Sb,256][END]", 5, "stores 0"},
      {"[Tt,170][END]", 5, "at most 166"},
      {"[Tr,400][END]", 5, "column 320"},
      {"no end at all", 13, "never reaches [END]"},
  };
  for (const auto& c : cases) {
    ScriptSource s;
    Diagnostics read_diag;
    // Read with end_mark false, since otherwise read_script would add the [END] whose absence the
    // last row is about. What the reader itself says goes to read_diag, so the first entry of diag
    // comes from the linter.
    ASSERT_TRUE(read_script("s.txt", c.script, false, s, read_diag)) << c.script;
    Diagnostics diag;
    lint_script("s.txt", s.text, s.positions, diag);
    ASSERT_FALSE(diag.all().empty()) << c.script;
    const Diagnostic& d = diag.all().front();
    EXPECT_EQ(d.severity, Severity::warning);
    EXPECT_EQ(d.where.line, 1) << c.script;
    EXPECT_EQ(d.where.column, c.column) << c.script << "\n" << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << c.script << "\n"
                                                         << format_diagnostics(diag);
  }
}

TEST(ScriptLint, WellFormedCommandsGiveNoWarnings) {
  const std::string script =
      "[Cc,1,16,31,0,2][Cs,1,3][Cd,1,1][Cf,1,16][Cl,1,31][M,1][Pc,20,63,0,0][Pr,0,256]"
      "[Tf,0][Td,1][Ts,3][Tc,44][Ti,8,200][Tg,2,1,2,3,4,5,6,7,8][Tw,3][Tl,0][Tr,320][Tt,10]"
      "[Tb,166][Tm,1,2,3,4,5,6,7,8][Tv,0][Sb,0][Sw,18] [[x] text[END]";
  for (const bool with_positions : {true, false}) {
    ScriptSource s;
    Diagnostics read_diag;
    ASSERT_TRUE(read_script("s.txt", script, true, s, read_diag)) << format_diagnostics(read_diag);
    Diagnostics diag;
    lint_script("s.txt", s.text, with_positions ? s.positions : ScriptPositions{}, diag);
    EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
  }
}

TEST(ScriptLint, WhatCouldBeReadOfAScriptWithErrorsIsChecked) {
  // Each line, in order, begins as given; a command that holds a character
  // with no byte, or that would swallow the added [END], is not checked.
  const struct {
    std::string script;
    std::vector<std::string> lines;
  } cases[] = {
      {"[Tf,9]\xE2\x80\x9Cx\xE2\x80\x9D [Tf,\xE2\x80\x9C"
       "3\xE2\x80\x9D] [Tt,170][END]",
       {"s.txt:1:5: warning: value 9 of [Tf]", "s.txt:1:7: error: '\xE2\x80\x9C' (U+201C)",
        "s.txt:1:9: error: '\xE2\x80\x9D' (U+201D)", "s.txt:1:15: error: '\xE2\x80\x9C' (U+201C)",
        "s.txt:1:17: error: '\xE2\x80\x9D' (U+201D)", "s.txt:1:24: warning: value 170 of [Tt]"}},
      {"[Tf,9] ok\n[Tf,3",
       {"s.txt:1:5: warning: value 9 of [Tf]", "s.txt:2:1: error: the script ends inside",
        "s.txt:2:6: warning: the script has no [END]"}},
      {"[Tf,9]" + std::string(k_scroll_text_bytes, 'a') + "[Tf,8][END]",
       {"s.txt:1:5: warning: value 9 of [Tf]", "s.txt:1:7001: error: the script is 7,017 bytes",
        "s.txt:1:7011: warning: value 8 of [Tf]"}},
  };
  for (const auto& c : cases) {
    ScriptSource s;
    ScriptDraft draft;
    Diagnostics diag;
    EXPECT_FALSE(read_script("s.txt", c.script, true, s, diag, &draft));
    EXPECT_EQ(s.length, 0u) << "a failed read leaves the script as it was";
    ASSERT_EQ(draft.bytes.size(), draft.positions.size());
    lint_script("s.txt", draft.bytes, draft.positions, diag, draft.unread);
    diag.sort({"s.txt"});
    std::vector<std::string> lines;
    for (const Diagnostic& d : diag.all()) lines.push_back(format_diagnostic(d));
    ASSERT_EQ(lines.size(), c.lines.size()) << format_diagnostics(diag);
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, c.lines[i].size()), c.lines[i]) << format_diagnostics(diag);
  }
}

TEST(ScriptLint, StoredScriptsAreNamedByByteOffset) {
  Diagnostics diag;
  lint_script("show.mqp", stored("abc[Tf,9][END]"), {}, diag);
  ASSERT_EQ(diag.all().size(), 1u) << format_diagnostics(diag);
  EXPECT_EQ(format_diagnostic(diag.all()[0]).substr(0, 16), "show.mqp:1:8: wa");
}

}  // namespace
}  // namespace marquee::authoring
