// The gradient patterns as text.
#include <gtest/gtest.h>

#include "authoring/text/text_formats.h"
#include "text_support.h"

namespace marquee::authoring {
namespace {

// Writes sets of nine gradient patterns as text and reads them back, then tries partial, faulty
// and doubtful texts. A pattern is 256 ramp indexes, written as 32 rows of 8 two-digit hex
// numbers. The reader treats problems in two ways: a fault in the form fails the read and leaves
// the caller's set untouched, while an index outside a pattern's count is stored and reported as a
// warning.
TEST(Gradients, WriteAndReadBackTheSame) {
  GradientPatternSet drawn{};
  for (int p = 0; p < 9; ++p)
    for (int i = 0; i < 256; ++i) drawn[p][i] = static_cast<uint8_t>((i * 37 + p * 11) % 39);
  GradientPatternSet wide = standard_gradient_patterns();
  // Pattern 8 runs from 255 down to 0, so each byte value makes the trip through the two-digit
  // form, including those far above 38.
  for (int i = 0; i < 256; ++i) wide[8][i] = static_cast<uint8_t>(255 - i);
  for (const GradientPatternSet& set : {standard_gradient_patterns(), drawn, wide}) {
    GradientPatternSet back{};
    Diagnostics diag;
    ASSERT_TRUE(read_gradients("g.txt", write_gradients(set), back, diag))
        << format_diagnostics(diag);
    EXPECT_EQ(back, set);
  }
  // The written form is the glyph area: row 1 of pattern 1 is all 01.
  const std::string text = write_gradients(standard_gradient_patterns());
  // Searching from this heading on keeps a match in pattern 0 from counting.
  const std::size_t at = text.find("pattern 1 ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(text.find("\n00 00 00 00 00 00 00 00\n01 01 01 01 01 01 01 01\n", at),
            std::string::npos);
  EXPECT_NE(text.find("Ti and Tg count 38"), std::string::npos);
}

TEST(Gradients, APatternLeftOutKeepsTheBuiltInOne) {
  std::string text = "; only pattern 4\npattern 4\n";
  for (int r = 0; r < 32; ++r) text += "05 05 05 05 05 05 05 05\n";
  // The set starts as zeros, so the patterns compared with the standard ones below must have been
  // filled in by the reader.
  GradientPatternSet set{};
  Diagnostics diag;
  ASSERT_TRUE(read_gradients("g.txt", text, set, diag)) << format_diagnostics(diag);
  EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
  const GradientPatternSet standard = standard_gradient_patterns();
  for (int p = 0; p < 9; ++p) {
    if (p == 4)
      EXPECT_EQ(set[p], (filled<uint8_t, 256>(5)));
    else
      EXPECT_EQ(set[p], standard[p]) << "pattern " << p;
  }
}

TEST(Gradients, ErrorsNameLineAndColumn) {
  const std::string rows31 = [] {
    std::string s;
    for (int r = 0; r < 31; ++r) s += "00 00 00 00 00 00 00 00\n";
    return s;
  }();
  // A number and its space take three columns, so the third number of a row starts at column 7.
  // "100" is refused there for having three digits, though a row with too few numbers is reported
  // at column 1.
  const struct {
    std::string text;
    int line, column;
    const char* says;
  } cases[] = {
      {"pattern 9\n", 1, 1, "from 0 to 8"},
      {"00 00 00 00 00 00 00 00\n", 1, 1, "before the first 'pattern N'"},
      {"pattern 0\n00 00 00 00 00 00 00\n", 2, 1, "8 ramp indexes"},
      {"pattern 0\n00 00 zz 00 00 00 00 00\n", 2, 7, "'zz' is not a ramp index"},
      {"pattern 0\n00 00 100 00 00 00 00 00\n", 2, 7, "'100'"},
      {"pattern 0\n" + rows31 + "pattern 1\n", 33, 1, "pattern 0 has 31 rows"},
      {"pattern 2\n" + rows31, 33, 1, "pattern 2 has 31 rows"},
      {"pattern 2\n" + rows31 + "00 00 00 00 00 00 00 00\npattern 2\n", 34, 1, "given twice"},
      {"pattern 0\n" + rows31 + "00 00 00 00 00 00 00 00\n00 00 00 00 00 00 00 00\n", 34, 1,
       "more than 32 rows"},
  };
  for (const auto& c : cases) {
    // Starting from the standard patterns rather than zeros lets the comparison at the end notice
    // a pattern that was cleared or overwritten before the fault was found.
    GradientPatternSet set = standard_gradient_patterns();
    Diagnostics diag;
    EXPECT_FALSE(read_gradients("g.txt", c.text, set, diag)) << c.says;
    ASSERT_GE(diag.error_count(), 1) << c.says;
    const Diagnostic& d = diag.all().front();
    EXPECT_EQ(d.where.line, c.line) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << format_diagnostics(diag);
    EXPECT_EQ(set, standard_gradient_patterns()) << "a failed read leaves the patterns alone";
  }
}

TEST(Gradients, AnIndexNoRampCommandWritesIsAWarning) {
  // Pattern 2 counts 8: Ti writes ramp entries 0..8, so 09 is never written.
  std::string text = "pattern 2\n00 01 02 03 04 05 06 08\n00 01 02 03 04 05 06 09\n";
  for (int r = 2; r < 32; ++r) text += "00 01 02 03 04 05 06 0a\n";
  GradientPatternSet set{};
  Diagnostics diag;
  ASSERT_TRUE(read_gradients("g.txt", text, set, diag)) << format_diagnostics(diag);
  ASSERT_EQ(diag.warning_count(), 1) << format_diagnostics(diag);
  EXPECT_EQ(format_diagnostic(diag.all()[0]).substr(0, 22), "g.txt:3:22: warning: r");
}

}  // namespace
}  // namespace marquee::authoring
