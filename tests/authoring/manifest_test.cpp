// show.toml: every key read with its line and column, and every fault an
// error at the place a person has to fix.
#include "authoring/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace marquee::authoring;
namespace fs = std::filesystem;

// Reads show.toml text into a Manifest and checks the values, the positions kept with them and the
// errors for faulty text. A key that was given holds its value together with its line and column,
// and one left out stays empty, so later code can tell the two apart. place_of turns a field back
// into the place in the text that set it. The last test covers the step after reading, where
// resolve_manifest_path turns a file name from the manifest into a path and refuses names that
// lead out of the show's folder.
TEST(Manifest, ReadsEveryKeyWithItsPosition) {
  const char* text =
      "[show]\n"
      "startup_effect = \"slide_font_left\"\n"
      "opening_transition = 3\n"
      "closing_transition = \"wipe_rows_inward\"\n"
      "closing_line = \"Bye\"\n"
      "[picture]\n"
      "file = \"art/p.png\"\n"
      "palette_overrides = [[7, 64, 0, 255]]\n"
      "[[cycle]]\n"
      "first = 1\n"
      "last = 5\n"
      "[[cycle]]\n"
      "slot = 9\n"
      "first = 30\n"
      "last = 20\n"
      "speed = 3\n"
      "mode = \"up\"\n"
      "counter = 2\n"
      "[band]\n"
      "row = 100\n"
      "top = 10\n"
      "bottom = 150\n"
      "left = 0\n"
      "right = 320\n"
      "motion = \"down\"\n"
      "[scroll]\n"
      "script = \"s.txt\"\n"
      "end_mark = false\n"
      "step_pixels = 8\n"
      "pixels_since_glyph = -3\n"
      "font_code = 5\n"
      "double_height = true\n"
      "glyph_colours = 12\n"
      "protected_colours = [1, 2, 300]\n"
      "gradients = \"g.txt\"\n"
      "[tune]\n"
      "file = \"t.txt\"\n"
      "[fonts]\n"
      "bank2 = \"f/b2.png\"\n";
  Manifest m;
  Diagnostics diag;
  ASSERT_TRUE(read_manifest("show.toml", text, m, diag)) << format_diagnostics(diag);
  EXPECT_EQ(diag.all().size(), 0u);
  // Effects and modes may be given by name or by number, and both end as the number:
  // "slide_font_left" becomes 3 here, while the opening transition was written as 3.
  EXPECT_EQ(m.startup_effect->value, 3);
  EXPECT_EQ(m.opening_transition->value, 3);
  EXPECT_EQ(m.closing_transition->value, 5);
  EXPECT_EQ(m.closing_line->value, "Bye");
  EXPECT_EQ(m.picture_file->value, "art/p.png");
  ASSERT_EQ(m.palette_overrides.size(), 1u);
  EXPECT_EQ(m.palette_overrides[0].value, (std::array<uint8_t, 4>{7, 64, 0, 255}));
  ASSERT_EQ(m.cycles.size(), 2u);
  // The first [[cycle]] names no slot and gets slot 0 from its place in the list.
  EXPECT_EQ(m.cycles[0].slot.value, 0);
  EXPECT_EQ(m.cycles[0].mode.value, 0) << "a [[cycle]] without mode rotates down";
  EXPECT_EQ(m.cycles[1].slot.value, 9);
  EXPECT_EQ(m.cycles[1].first.value, 30);
  EXPECT_EQ(m.cycles[1].mode.value, 1);
  EXPECT_EQ(m.cycles[1].counter.value, 2);
  EXPECT_EQ(m.band_row->value, 100);
  EXPECT_EQ(m.band_motion->value, 0);
  EXPECT_EQ(m.end_mark->value, false);
  EXPECT_EQ(m.step_pixels->value, 8);
  EXPECT_EQ(m.pixels_since_glyph->value, -3);
  EXPECT_EQ(m.font_code->value, 5);
  EXPECT_EQ(m.double_height->value, 1);
  // A single number is kept as a list of one, not spread over the 256 glyphs at this stage.
  EXPECT_EQ(m.glyph_colours->value, std::vector<uint8_t>{12});
  EXPECT_EQ(m.protected_colours->value, (std::vector<uint16_t>{1, 2, 300}));
  EXPECT_EQ(m.fonts[2]->value, "f/b2.png");
  EXPECT_FALSE(m.fonts[0].has_value());
  // Positions are those of the values: line 20 is "row = 100".
  EXPECT_EQ(m.band_row->where.line, 20);
  EXPECT_EQ(m.band_row->where.column, 7);
  const FieldPlace p = m.place_of(Field::cycle_first, 9);
  EXPECT_EQ(p.where.line, 14);
  EXPECT_EQ(p.name, "[[cycle]] slot 9 first");
  EXPECT_EQ(m.place_of(Field::band_left, 0).where.line, 23);
}

TEST(Manifest, AnEmptyManifestSetsNothing) {
  Manifest m;
  Diagnostics diag;
  EXPECT_TRUE(read_manifest("show.toml", "", m, diag));
  EXPECT_FALSE(m.band_row || m.script || m.startup_effect);
  EXPECT_TRUE(m.cycles.empty());
  EXPECT_EQ(m.place_of(Field::band_row, 0).where.line, 0) << "the file as a whole";
}

TEST(Manifest, FaultsAreErrorsAtTheirLineAndColumn) {
  const struct {
    const char* text;
    int line, column;
    const char* says;
  } cases[] = {
      {"[band]\nrow = 95\nrwo = 3\n", 3, 1, "unknown key 'rwo' in [band]"},
      {"[sound]\n", 1, 2, "unknown key 'sound'"},
      {"[band]\nrow = \"95\"\n", 2, 7, "[band] row must be a whole number, not a string"},
      {"[band]\nleft = 70000\n", 2, 8, "does not fit its 16-bit field (0..65535)"},
      {"[scroll]\nfont_code = 256\n", 2, 13, "8-bit field"},
      {"[scroll]\npixels_since_glyph = 40000\n", 2, 22, "signed 16-bit"},
      {"[scroll]\nstep_pixels = 2.5\n", 2, 15, "not a number with a fraction"},
      {"[show]\nstartup_effect = \"sparkle\"\n", 2, 18, "no routine or mode named 'sparkle'"},
      {"[scroll]\ndouble_height = \"yes\"\n", 2, 17, "true, false or a number"},
      {"[scroll]\nend_mark = 1\n", 2, 12, "end_mark must be true or false"},
      {"[scroll]\nglyph_colours = [1, 2]\n", 2, 17, "32 rows of 8"},
      {"[scroll]\nprotected_colours = [1,2,3,4,5,6,7,8,9]\n", 2, 21, "up to 8 colours"},
      {"[[cycle]]\nfirst = 1\nlast = 2\n[[cycle]]\nslot = 0\nfirst = 3\nlast = 4\n", 5, 8,
       "cycle slot 0 is given twice"},
      {"[[cycle]]\nslot = 16\nfirst = 1\nlast = 2\n", 2, 8, "slot number"},
      {"[[cycle]]\nfirst = 1\n", 1, 1, "needs 'last'"},
      {"[[cycle]]\nfirst = 1\nlast = 2\nmode = \"sideways\"\n", 4, 8, "'sideways'"},
      {"show = 3\n", 1, 8, "show must be a table"},
      {"[band]\nrow = \n", 2, 7, "TOML"},
      {"[picture]\npalette_overrides = [[1, 2, 3]]\n", 2, 22, "[entry, r, g, b]"},
  };
  for (const auto& c : cases) {
    Manifest m;
    Diagnostics diag;
    EXPECT_FALSE(read_manifest("show.toml", c.text, m, diag)) << c.text;
    ASSERT_GE(diag.all().size(), 1u) << c.text;
    // Other errors may come after it, but the first must be the one described.
    const Diagnostic& d = diag.all()[0];
    EXPECT_EQ(d.severity, Severity::error) << c.text;
    EXPECT_EQ(d.where.line, c.line) << c.text << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << c.text << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << c.text << format_diagnostics(diag);
  }
}

TEST(Manifest, TitleAndAuthorAreCheckedWhereTheyAreWritten) {
  const std::string long_title(1000, 'T');
  const struct {
    std::string text;
    int line, column;  // 0: no error
    const char* says;
  } cases[] = {
      {"[show]\ntitle = \"Nächte & \\\"Tage\\\"\"\nauthor = 'Zoë <z@example.org>'\n", 0, 0, ""},
      {"[show]\ntitle = \"" + std::string(1023, 'T') + "\"\n", 0, 0, ""},
      {"[show]\ntitle = \"" + std::string(1024, 'T') + "\"\n", 2, 9, "1,025 bytes"},
      {"[show]\ntitle = \"" + long_title + "\"\nauthor = \"" + std::string(24, 'A') + "\"\n", 3, 10,
       "need 1,025 bytes in the presentation file (their UTF-8 and a NUL between them), more than "
       "its 1,024; shorten them by 1 byte"},
      {"[show]\ntitle = \"bell\\u0007\"\n", 2, 9,
       "[show] title holds the control character U+0007 at character 5"},
      {"[show]\nauthor = \"line\\nbreak\"\n", 2, 10, "U+000A"},
      {"[show]\nauthor = \"tab\there\"\n", 2, 10, "U+0009"},
      {"[show]\ntitle = \"nul\\u0000\"\n", 2, 9, "U+0000"},
      {"[show]\ntitle = \"csi\\u009b2J\"\n", 2, 9, "U+009B"},
      {"[show]\ntitle = \"del\\u007f\"\n", 2, 9, "U+007F"},
      {"[show]\ntitle = 7\n", 2, 9, "[show] title must be a string"},
      {"[show]\ntitel = \"x\"\n", 2, 1,
       "unknown key 'titel' in [show]; the keys there are title, author"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    Manifest m;
    Diagnostics diag;
    const bool ok = read_manifest("show.toml", c.text, m, diag);
    if (c.line == 0) {
      EXPECT_TRUE(ok) << format_diagnostics(diag);
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(diag.all().size(), 1u) << format_diagnostics(diag);
    const Diagnostic& d = diag.all()[0];
    EXPECT_EQ(d.where.line, c.line) << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << format_diagnostics(diag);
    EXPECT_FALSE(m.title || m.author) << "a refused name is not kept";
  }
  Manifest m;
  Diagnostics diag;
  ASSERT_TRUE(read_manifest("show.toml", cases[0].text, m, diag));
  EXPECT_EQ(m.title->value, "Nächte & \"Tage\"");
  EXPECT_EQ(m.author->value, "Zoë <z@example.org>");
}

TEST(Manifest, SeventeenCyclesAreOneTooMany) {
  std::string text;
  for (int i = 0; i < 17; ++i) text += "[[cycle]]\nfirst = 1\nlast = 2\n";
  Manifest m;
  Diagnostics diag;
  EXPECT_FALSE(read_manifest("show.toml", text, m, diag));
  ASSERT_EQ(diag.all().size(), 1u);
  EXPECT_EQ(diag.all()[0].where.line, 49) << "the seventeenth [[cycle]]";
  EXPECT_NE(diag.all()[0].message.find("16 cycle slots"), std::string::npos);
}

TEST(Manifest, PathsStayInsideTheFolder) {
  marquee::testing::TempDir temp("manifest");
  const fs::path show = temp.dir() / "show";
  fs::create_directories(show / "art");
  // The temporary stream closes at the end of the statement, so the file exists before links are
  // made to it.
  std::ofstream(show / "art" / "p.png") << "x";
  // This file really exists beside the show folder, so "../outside.png" and "sneaky.png" are
  // refused for where they lead and not because nothing is there.
  std::ofstream(temp.dir() / "outside.png") << "x";
  // The link's own name lies inside the folder and its target does not, so looking at the name's
  // text is not enough: links have to be followed. The next link shows that a link as such is
  // allowed when its target stays inside.
  fs::create_symlink(temp.dir() / "outside.png", show / "sneaky.png");
  fs::create_symlink(show / "art" / "p.png", show / "fine.png");
  // A ".." is no fault in itself: "art/../art/p.png" comes back into the folder and is accepted.
  // Absolute and empty names are refused.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"art/p.png", true},
      {"fine.png", true},
      {"art/../art/p.png", true},
      {"../outside.png", false},
      {"sneaky.png", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Diagnostics diag;
    std::string path;
    const Located<std::string> name{c.name, {"show.toml", 4, 8}};
    EXPECT_EQ(resolve_manifest_path(show.string(), name, path, diag), c.ok) << c.name;
    if (c.ok) {
      // Compares the files themselves rather than the spelling of their paths, so the resolver may
      // return the link or its target. All three accepted names lead to the same picture.
      EXPECT_TRUE(fs::equivalent(path, show / "art" / "p.png")) << c.name << " -> " << path;
    } else {
      ASSERT_EQ(diag.all().size(), 1u) << c.name;
      EXPECT_EQ(diag.all()[0].where.line, 4);
      EXPECT_EQ(diag.all()[0].where.column, 8);
    }
  }
}

}  // namespace
