// Whole-file reads held to a limit, and parts of a file read in place.
#include "files/read_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace marquee {
namespace {

TEST(ReadFile, AFileIsReadUpToItsLimitAndNoFurther) {
  const testing::TempDir temp("read-file");
  for (std::size_t size : {0, 9, 10, 11, 200000}) {
    SCOPED_TRACE(size);
    const std::string path = temp.path("f" + std::to_string(size));
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    std::vector<uint8_t> bytes;
    std::string error;
    const bool ok = files::read_whole_file(path, bytes, error, 10, "a thing");
    EXPECT_EQ(ok, size <= 10) << error;
    if (ok) {
      EXPECT_EQ(bytes.size(), size);
    } else {
      EXPECT_EQ(error, path +
                           ": is larger than the 10 bytes a thing can be; check that it is "
                           "the right file");
    }
    bytes.clear();
    EXPECT_TRUE(files::read_whole_file(path, bytes, error)) << "no limit: " << error;
    EXPECT_EQ(bytes.size(), size);
  }
}

TEST(ReadFile, PartsAreReadWhereTheyAre) {
  const testing::TempDir temp("read-part");
  const std::string path = temp.path("f");
  std::ofstream(path, std::ios::binary) << "0123456789";
  files::InputFile file;
  std::string error;
  ASSERT_TRUE(file.open(path, error)) << error;
  EXPECT_EQ(file.size(), 10u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(file.read_at(3, 4, bytes, error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");
  ASSERT_TRUE(file.read_at(10, 0, bytes, error)) << error;
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(file.read_at(8, 4, bytes, error));
  EXPECT_EQ(error, path +
                       ": the file ended at byte 10 while it was read; it was changed "
                       "while it was read: try again");
  files::InputFile folder;
  EXPECT_FALSE(folder.open(temp.dir().string(), error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

TEST(ReadFile, CountsAreGroupedByThousands) {
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {{0, "0"},          {999, "999"},        {1000, "1,000"},
               {65536, "65,536"}, {106040, "106,040"}, {2147483648, "2,147,483,648"}};
  for (const auto& c : cases) EXPECT_EQ(files::grouped_digits(c.n), c.text);
}

}  // namespace
}  // namespace marquee
