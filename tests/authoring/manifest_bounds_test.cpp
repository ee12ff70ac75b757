// show.toml's size and shape before it is parsed: a key of too many parts
// or values nested too deep is one error at its line and column, and
// nothing that only looks like a key part or a bracket (in a string, a
// comment, a number) counts.
#include "authoring/manifest_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "authoring/manifest.h"
#include "support/read_bytes.h"

namespace {

using namespace marquee::authoring;
using marquee::testing::read_text;

// n parts of one letter each, joined by dots.
std::string dotted(int n, const std::string& part = "a") {
  std::string key = part;
  for (int i = 1; i < n; ++i) key += "." + part;
  return key;
}

std::string repeated(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ManifestBounds, OnlyRealKeyPartsAndBracketsCount) {
  struct Case {
    const char* what;
    std::string text;
    int line = 0;  // where the error is; 0: no error
    int column = 0;
    const char* says = "";
  };
  const Case cases[] = {
      {"16 parts", dotted(16) + " = 1\n"},
      {"17 parts", dotted(17) + " = 1\n", 1, 1, "has 17 dotted parts, more than the 16"},
      {"17 parts further down", "x = 1\n\n   " + dotted(17) + " = 1\n", 3, 4, "17 dotted"},
      {"blanks around the dots", "a . b\t. c = 1\n"},
      {"quoted parts holding dots", "\"" + dotted(40) + "\" = 1\na.\"b.c\".'d.e' = 2\n"},
      {"17 quoted parts", "x = 0\n" + dotted(17, "\"q\"") + " = 1\n", 2, 1, "17 dotted"},
      {"17 literal parts", dotted(17, "'q'") + " = 1\n", 1, 1, "17 dotted"},
      {"dots in values", "v = 1.5\nw = \"" + dotted(40) + "\"\nd = 1979-05-27T07:32:00.999Z\n" +
                             "x = [1.5, 2.5, 3.5]\n"},
      {"dots in comments", "# " + dotted(40) + "\nk = 1 # " + dotted(40) + "\n"},
      {"a table header", "[" + dotted(17) + "]\n", 1, 2, "17 dotted"},
      {"an array-of-tables header", "[[ " + dotted(17) + " ]]\n", 1, 4, "17 dotted"},
      {"a header of 16", "[[" + dotted(16) + "]]\n[" + dotted(16) + "]\n"},
      {"an inline table's key", "t = {" + dotted(17) + " = 1}\n", 1, 6, "17 dotted"},
      {"an inline table's second key", "t = {x = 1, " + dotted(17) + " = 2}\n", 1, 13, "17 dotted"},
      {"an inline table in an array", "t = [{x = 1}, {" + dotted(17) + " = 2}]\n", 1, 16,
       "17 dotted"},
      {"an empty inline table, then a key", "t = {}\n" + dotted(17) + " = 1\n", 2, 1, "17 dotted"},
      {"depth 16", "v = " + repeated(16, "[") + repeated(16, "]") + "\n"},
      {"depth 17", "v = " + repeated(17, "[") + repeated(17, "]") + "\n", 1, 21,
       "nested more than 16 deep"},
      {"depth 17 of inline tables", "v = " + repeated(17, "{a = ") + "1" + repeated(17, "}"), 1, 85,
       "nested more than 16 deep"},
      {"depth 17 mixed", "v = " + repeated(9, "[{a = ") + repeated(9, "}]"), 1, 53,
       "nested more than 16 deep"},
      {"levels closed on the way", "v = " + repeated(40, "[[]], ") + "\n"},
      {"an array over lines",
       "v = [\n  [1, 2],\n  [3, 4],\n]\n" + dotted(16) + " = 1\n[" + dotted(17) + "]\n", 6, 2,
       "17 dotted"},
      {"brackets in strings", "v = \"" + repeated(40, "[{") + "\"\nw = '" + repeated(40, "[{") +
                                  "'\nx = \"\\\"" + repeated(40, "[") + "\"\n"},
      {"a multi-line basic string",
       "v = \"\"\"\n" + repeated(40, "[") + "\n" + dotted(20) + " = 1\n\\\"\"\"\n\"\"\"\"\"\n" +
           dotted(17) + " = 1\n",
       6, 1, "17 dotted"},
      {"a multi-line literal string",
       "v = '''\n" + repeated(40, "{") + "\n" + dotted(20) + " = 1\n'''\n" + dotted(16) + " = 2\n"},
      {"columns in characters", "\"\xC3\xA9\xC3\xA9\" = " + repeated(17, "["), 1, 24,
       "nested more than 16 deep"},
      {"CR LF lines", "a = 1\r\nb = 2\r\n" + dotted(17) + " = 3\r\n", 3, 1, "17 dotted"},
      {"a key left open at the end", "x = 1\n" + dotted(17), 2, 1, "17 dotted"},
      {"exactly the largest size", "# " + std::string(k_manifest_max_bytes - 3, 'x') + "\n"},
      {"one byte more", "# " + std::string(k_manifest_max_bytes - 2, 'x') + "\n", -1, 0,
       "65,537 bytes, more than the 65,536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagnostics diag;
    const bool ok = check_manifest_bounds("show.toml", c.text, diag);
    if (c.line == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(diag.all().size(), 1u) << format_diagnostics(diag);
    const Diagnostic& d = diag.all()[0];
    EXPECT_EQ(d.severity, Severity::error);
    EXPECT_EQ(d.where.line, c.line < 0 ? 0 : c.line) << format_diagnostic(d);
    EXPECT_EQ(d.where.column, c.column) << format_diagnostic(d);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << d.message;
  }
}

// A key of 30,781 parts ran the TOML parser out of stack: check, build,
// info and play fell over with SIGSEGV. The file is kept in the fuzz
// corpus too.
TEST(ManifestBounds, TheKeyThatOverflowedTheParserIsAnErrorAtItsPlace) {
  const std::string text =
      read_text(std::string(MARQUEE_SOURCE_DIR) + "/fuzz/corpus/manifest/key_of_30781_parts.toml");
  ASSERT_EQ(text.size(), 61566u);
  Manifest m;
  Diagnostics diag;
  EXPECT_FALSE(read_manifest("show.toml", text, m, diag));
  ASSERT_EQ(diag.all().size(), 1u) << format_diagnostics(diag);
  EXPECT_EQ(format_diagnostic(diag.all()[0]).substr(0, 51),
            "show.toml:1:1: error: this key has 30,781 dotted pa");
}

// Within the limits the parser reads what it is given, and reports its
// own faults as before.
TEST(ManifestBounds, AManifestWithinTheLimitsIsParsed) {
  Manifest m;
  Diagnostics diag;
  EXPECT_TRUE(read_manifest(
      "show.toml", "# " + dotted(30) + "\nscroll.font_code = 5\n[band]\nrow = 3\n", m, diag))
      << format_diagnostics(diag);
  ASSERT_TRUE(m.font_code.has_value());
  EXPECT_EQ(m.font_code->value, 5);
  EXPECT_EQ(m.band_row->value, 3);
  Diagnostics broken;
  EXPECT_FALSE(read_manifest("show.toml", "[band]\nrow = [1,\n", m, broken));
  ASSERT_EQ(broken.all().size(), 1u);
  EXPECT_NE(broken.all()[0].message.find("show.toml is TOML"), std::string::npos);
}

}  // namespace
