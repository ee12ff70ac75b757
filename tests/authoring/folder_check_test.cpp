// The checks of a show folder as one run: every error and warning of every
// file, in file and line order, and no follow-on message from a value that
// could not be read.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "authoring/show_folder.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using namespace marquee;
using namespace marquee::authoring;
namespace fs = std::filesystem;

struct File {
  std::string name, text;
};

class FolderCheck : public ::testing::Test {
 protected:
  // A folder holding the files given (show.toml among them), built afresh.
  std::string check(const std::vector<File>& files) {
    fs::remove_all(dir());
    fs::create_directories(dir());
    for (const File& f : files) std::ofstream(dir() / f.name, std::ios::binary) << f.text;
    auto data = std::make_unique<PresentationData>();
    Diagnostics diag;
    const bool built = build_show_folder(dir().string(), *data, diag);
    EXPECT_EQ(built, !diag.has_errors()) << format_diagnostics(diag);
    return format_diagnostics(diag);
  }
  fs::path dir() const { return temp_.dir() / "show"; }
  // The lines as the cases write them, with "show/" for the folder.
  std::string lines(const std::vector<std::string>& each) const {
    std::string out;
    for (const std::string& l : each) out += (temp_.dir() / l).string() + "\n";
    return out;
  }

  marquee::testing::TempDir temp_{"folder-check"};
};

// An error and a warning in each of show.toml, script.txt and tune.txt: one
// run lists all six and more, file by file and line by line, although the
// readers find them in another order (the value checks and the script's own
// run after every file has been read).
const std::vector<File> k_every_kind = {
    {"show.toml",
     "[show]\n"
     "closing_line = \"Adieu \xE2\x98\x83\"\n"
     "[band]\n"
     "row = 170\n"
     "motion = \"sideways\"\n"},
    {"script.txt", "Hello there [Tf,9]\nand \xE2\x80\x9Cmore\xE2\x80\x9D[END]\n"},
    {"tune.txt", "T255 L64 C\nL8 X D\n"},
};
const std::vector<std::string> k_every_kind_lines = {
    "show/show.toml:2:23: error: [show] closing_line: '\xE2\x98\x83' (U+2603) has no "
    "code-page-437 character, and the fonts draw only those; use a character of code page 437 "
    "(see the table in the docs), or leave it out",
    "show/show.toml:4:7: warning: [band] row is 170, past row 166: the band is drawn at row 166, "
    "the lowest where its 34 rows fit on the screen",
    "show/show.toml:5:10: error: [band] motion has no routine or mode named 'sideways'; give one "
    "of \"down\", \"still\", \"up\", or a number 0..255",
    "show/script.txt:1:17: warning: value 9 of [Tf]: font codes are 0..7; the show draws any "
    "higher code as 7 (the ROM 8x16 font)",
    "show/script.txt:2:5: error: '\xE2\x80\x9C' (U+201C) has no code-page-437 character, and the "
    "fonts draw only those; write \" instead",
    "show/script.txt:2:10: error: '\xE2\x80\x9D' (U+201D) has no code-page-437 character, and the "
    "fonts draw only those; write \" instead",
    "show/tune.txt:1:10: warning: this note lasts 0.27 ticks, and the player's shortest note is "
    "one "
    "tick (1/18.2 second): it plays for one tick and the tune runs slow; use a longer note or a "
    "slower tempo",
    "show/tune.txt:2:4: error: 'X' is not a PLAY command; the commands are A-G, N, P, R, O, <, >, "
    "L, T, ML, MN, MS, MF and MB, and ' starts a comment",
};

TEST_F(FolderCheck, OneRunListsEveryProblemOfEveryFileInOrder) {
  EXPECT_EQ(check(k_every_kind), lines(k_every_kind_lines));
}

TEST_F(FolderCheck, CheckAndBuildPrintTheSameListAndBuildWritesNothing) {
  check(k_every_kind);
  const std::string expected = lines(k_every_kind_lines);
  const marquee::testing::ToolRun c = marquee::testing::tool("check " + dir().string());
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.output, expected);
  const fs::path out = temp_.dir() / "out.mqp";
  const marquee::testing::ToolRun b =
      marquee::testing::tool("build " + dir().string() + " -o " + out.string());
  EXPECT_EQ(b.status, 2);
  EXPECT_EQ(b.output, expected);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(temp_.dir() / "show.mqp"));
}

TEST_F(FolderCheck, AValueThatCannotBeReadGivesNoFollowOnMessages) {
  // Each case's stand-in value, script.txt or tune.txt would give messages
  // of its own; the lines expected are all the run gives.
  const std::string script_with_warning = "[Tf,9]x[END]";
  const std::string script_warning =
      "show/script.txt:1:5: warning: value 9 of [Tf]: font codes are 0..7; the show draws any "
      "higher code as 7 (the ROM 8x16 font)";
  const struct {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> lines;
  } cases[] = {
      {"a bottom that cannot be read: the top is not weighed against it",
       {{"show.toml", "[band]\nmotion = \"down\"\ntop = 150\nbottom = \"x\"\n"}},
       {"show/show.toml:4:10: error: [band] bottom must be a whole number, not a string"}},
      {"a left that cannot be read: the right is not weighed against it",
       {{"show.toml", "[band]\nleft = \"a\"\nright = 0\n"}},
       {"show/show.toml:2:8: error: [band] left must be a whole number, not a string"}},
      {"a cycle mode that cannot be read: the slot's range is not weighed",
       {{"show.toml", "[[cycle]]\nfirst = 40\nlast = 30\nspeed = 200\nmode = 9000\n"}},
       {"show/show.toml:5:8: error: [[cycle]] mode = 9000 does not fit its 8-bit field (0..255)"}},
      {"a cycle whose slot cannot be read is left out, and takes no other's slot",
       {{"show.toml",
         "[[cycle]]\nslot = 20\nfirst = 1\nlast = 2\n[[cycle]]\nslot = 0\n"
         "first = 3\nlast = 4\n"}},
       {"show/show.toml:2:8: error: [[cycle]] slot = 20 does not fit its slot number field "
        "(0..15)"}},
      {"a script key that cannot be read: script.txt is not read in its place",
       {{"show.toml", "[scroll]\nscript = 5\n"}, {"script.txt", script_with_warning}},
       {"show/show.toml:2:10: error: [scroll] script must be a string, not a whole number"}},
      {"a [scroll] that is no table: the script it may name is not known",
       {{"show.toml", "scroll = 3\n"}, {"script.txt", script_with_warning}},
       {"show/show.toml:1:10: error: scroll must be a table ([scroll]), not a whole number"}},
      {"an error elsewhere in [scroll] leaves the script's warnings",
       {{"show.toml", "[scroll]\nstep_pixels = \"x\"\nfont_code = 8\n"},
        {"script.txt", script_with_warning}},
       {"show/show.toml:2:15: error: [scroll] step_pixels must be a whole number, not a string",
        "show/show.toml:3:13: warning: [scroll] font_code is 8, above 7: the show draws with font "
        "7",
        script_warning}},
      {"a tune key that cannot be read: tune.txt is not read in its place",
       {{"show.toml", "[tune]\nfile = true\n"}, {"tune.txt", "X"}},
       {"show/show.toml:2:8: error: [tune] file must be a string, not true or false"}},
      {"with the built-in picture colour 200 does not show",
       {{"show.toml", "[scroll]\nglyph_colours = 200\n"}},
       {"show/show.toml:2:17: warning: [scroll] glyph_colours holds colour 200, whose palette "
        "entry equals entry 0 (no pixel of the picture uses it): that part of the scroll text does "
        "not show where the picture has "
        "entry 0"}},
      {"a picture that cannot be read: glyph colours are not weighed against its palette",
       {{"show.toml", "[scroll]\nglyph_colours = 200\n"}, {"picture.pcx", "not a picture"}},
       {"show/picture.pcx: error: not a picture this program reads: save it as PNG, ILBM/PBM "
        "(.lbm, .iff) or 256-colour PCX"}},
      {"... but colour 0 is entry 0 whatever the palette",
       {{"show.toml", "[picture]\nfile = \"art.png\"\n[scroll]\nglyph_colours = 0\n"}},
       {"show/show.toml:2:8: error: 'art.png' is not a file in the show folder; check the name, "
        "or remove the key to use the usual file",
        "show/show.toml:4:17: warning: [scroll] glyph_colours holds colour 0, entry 0 itself: that "
        "part of the scroll text does not show where the picture has entry 0"}},
      {"show.toml that is not TOML: nothing else is known",
       {{"show.toml", "[band]\nrow =\n"}, {"script.txt", script_with_warning}},
       {"show/show.toml:2:6: error: Error while parsing key-value pair: expected value, saw '\\n' "
        "(show.toml is TOML: key = value lines under [table] headers)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.files), lines(c.lines)) << c.what;
}

TEST_F(FolderCheck, TheClosingLineNamesEachCharacterAtItsColumn) {
  const std::string no_cp437 =
      " has no code-page-437 character, and the fonts draw only those; use a character of code "
      "page 437 (see the table in the docs), or leave it out";
  const struct {
    std::string toml_value;  // after "closing_line = " on line 2
    std::vector<std::string> lines;
  } cases[] = {
      {"\"a\xE2\x98\x83 b\xE2\x98\x83\"",
       {"show/show.toml:2:18: error: [show] closing_line: '\xE2\x98\x83' (U+2603)" + no_cp437,
        "show/show.toml:2:21: error: [show] closing_line: '\xE2\x98\x83' (U+2603)" + no_cp437}},
      // An escape is one character, as long as it is written.
      {"\"\\u00e9\\t\\u2603\"",
       {"show/show.toml:2:23: error: [show] closing_line: U+0009 has no code-page-437 "
        "character, and the fonts draw only those; write blanks instead of a tab",
        "show/show.toml:2:25: error: [show] closing_line: '\xE2\x98\x83' (U+2603)" + no_cp437}},
      {"'x\xE2\x98\x83'",
       {"show/show.toml:2:18: error: [show] closing_line: '\xE2\x98\x83' (U+2603)" + no_cp437}},
      // Over lines the reader keeps no columns: the value's place, and the
      // character's number in the line.
      {"\"\"\"\nab\xE2\x98\x83\"\"\"",
       {"show/show.toml:2:16: error: [show] closing_line, character 3: '\xE2\x98\x83' (U+2603)" +
        no_cp437}},
      // Too long and a character besides: both are said.
      {"\"" + std::string(64, 'x') + "\xE2\x98\x83\"",
       {"show/show.toml:2:16: error: [show] closing_line is longer than the 64 characters of the "
        "closing line; shorten it",
        "show/show.toml:2:81: error: [show] closing_line: '\xE2\x98\x83' (U+2603)" + no_cp437}},
  };
  for (const auto& c : cases) {
    const std::string toml = "[show]\nclosing_line = " + c.toml_value + "\n";
    EXPECT_EQ(check({{"show.toml", toml}}), lines(c.lines)) << toml;
  }
}

// The closing line is stored in code page 437 and later written to the
// terminal: a byte sequence that is no UTF-8 character, an overlong form
// (which could hide a control code or a quote) above all, is refused, never
// stored as whatever it would decode to.
TEST_F(FolderCheck, TheClosingLineRefusesMalformedUtf8) {
  const std::string cases[] = {
      "\xC0\xAF",          // '/' in two bytes
      "\xC0\x80",          // NUL in two bytes
      "\xE0\x80\xAF",      // '/' in three bytes
      "\xF0\x80\x80\xAF",  // '/' in four bytes
      "\xED\xA0\x80",      // a surrogate
      "\xC3",              // a lead byte without its continuation
  };
  for (const std::string& bad : cases) {
    const std::string toml = "[show]\nclosing_line = \"a" + bad + "b\"\n";
    fs::remove_all(dir());
    fs::create_directories(dir());
    std::ofstream(dir() / "show.toml", std::ios::binary) << toml;
    auto data = std::make_unique<PresentationData>();
    Diagnostics diag;
    EXPECT_FALSE(build_show_folder(dir().string(), *data, diag)) << toml;
    std::string out = format_diagnostics(diag);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(out.find("show.toml:2:"), std::string::npos) << toml << out;
    EXPECT_NE(out.find("utf-8"), std::string::npos) << toml << out;
  }
}

}  // namespace
