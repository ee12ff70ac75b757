// The order diagnostics are listed in: the files in the order given, then by
// line and column, whole-file lines last, ties as found.
#include "authoring/diagnostics.h"

#include <gtest/gtest.h>

namespace {

using namespace marquee::authoring;

TEST(Diagnostics, SortGoesFileByFileThenLineByLine) {
  Diagnostics diag;
  diag.warning({"script.txt", 3, 1}, "s3");
  diag.error({"other.txt", 1, 1}, "o1");
  diag.error({"show.toml", 0, 0}, "t-whole");
  diag.warning({"show.toml", 5, 2}, "t5:2");
  diag.error({"script.txt", 1, 9}, "s1:9");
  diag.error({"show.toml", 5, 1}, "t5:1");
  diag.warning({"script.txt", 1, 9}, "s1:9 after");  // same place: as found
  diag.error({"elsewhere.txt", 0, 0}, "e");
  diag.warning({"show.toml", 2, 40}, "t2");
  diag.warning({"show.toml", 0, 0}, "t-whole after");
  diag.sort({"show.toml", "script.txt", "tune.txt"});
  std::vector<std::string> order;
  for (const Diagnostic& d : diag.all()) order.push_back(d.message);
  EXPECT_EQ(order, (std::vector<std::string>{"t2", "t5:1", "t5:2", "t-whole", "t-whole after",
                                             "s1:9", "s1:9 after", "s3", "o1", "e"}));
  EXPECT_EQ(diag.error_count(), 5);
  EXPECT_EQ(diag.warning_count(), 5);
}

}  // namespace
