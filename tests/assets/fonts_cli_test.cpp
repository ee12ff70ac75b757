// marquee-tool fonts as a user runs it: the exported tables, the specimen,
// and the messages and exit codes of mistakes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/presentation.h"
#include "core/presentation_codec.h"
#include "export/png_image.h"
#include "files/atomic_file.h"
#include "hw/rom_fonts.h"
#include "support/png_decode.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;

using marquee::testing::read_bytes;
using marquee::testing::read_text;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool decode_png(const fs::path& p, Decoded& out) {
  exports::RgbImage image;
  std::string error;
  if (!marquee::testing::decode_png(read_bytes(p), image, error)) return false;
  out.width = image.width;
  out.height = image.height;
  out.rgb = std::move(image.rgb);
  return true;
}

class FontsCli : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }
  TempDir temp_{"fonts"};
  // Bound to a member of temp_, so it has to stay declared after it: members are initialised in
  // order of declaration.
  const fs::path& dir_ = temp_.dir();
};

TEST_F(FontsCli, ExportWritesTheRomFontsAsTheyAre) {
  const fs::path out = dir_ / "new" / "fonts";  // made on the way
  const ToolRun r = tool("fonts export " + out.string());
  ASSERT_EQ(r.status, 0) << r.output;
  // Each size is 256 glyphs times the bytes of one glyph, a byte per row: 256 x 14 = 3584 for the
  // 8x14 font.
  const struct {
    const char* file;
    const uint8_t* font;
    size_t bytes;
  } cases[] = {{"rom8x8.bin", hw::rom_font_8x8(), 2048},
               {"rom8x14.bin", hw::rom_font_8x14(), 3584},
               {"rom8x16.bin", hw::rom_font_8x16(), 4096}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = read_bytes(out / c.file);
    // The size must match before the loop, which indexes bytes up to c.bytes. On a mismatch the
    // glyph is worked out from the row count: byte 920 of rom8x14.bin is in glyph 920 / 14 = 65.
    ASSERT_EQ(bytes.size(), c.bytes) << c.file;
    for (size_t i = 0; i < c.bytes; ++i)
      ASSERT_EQ(bytes[i], c.font[i])
          << c.file << " byte " << i << " (glyph " << i / (c.bytes / 256) << ")";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3)
      << "stray files left";
}

TEST_F(FontsCli, ExportToAPlaceThatCannotBeAFolderFailsAndWritesNothing) {
  // The stream is a temporary and closes at the end of the statement, so the file is on disk
  // before the tool runs.
  std::ofstream(path("file")) << "in the way";
  const ToolRun r = tool("fonts export " + path("file"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(path("file")), std::string::npos) << r.output;
  // Here the obstacle is a parent of the folder asked for, so creating the missing levels has to
  // fail as well.
  const ToolRun below = tool("fonts export " + path("file") + "/fonts");
  EXPECT_EQ(below.status, 1) << below.output;
  // The one entry is the file put in the way.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FontsCli, AFailedExportLeavesTheFilesThatWereThere) {
  // The last font's file leads to a full disk: the export fails, and the
  // two files already in the folder keep what they held.
  const std::string out = path("fonts");
  fs::create_directory(out);
  for (const char* name : {"rom8x8.bin", "rom8x14.bin"})
    std::ofstream(out + "/" + name) << "precious";
  fs::create_symlink("/dev/full", out + "/rom8x16.bin");
  const ToolRun r = tool("fonts export " + out);
  EXPECT_EQ(r.status, 1) << r.output;
  for (const char* name : {"rom8x8.bin", "rom8x14.bin"})
    EXPECT_EQ(read_text(out + "/" + name), "precious") << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3)
      << "no temporary is left";
}

TEST_F(FontsCli, UsageErrorsSayWhatToType) {
  // A missing or unknown subcommand is answered with the forms that exist, a wrong number of
  // arguments with the usage line of that command, and an unknown option with a pointer to its
  // help. The last row passes an empty folder name.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"fonts", "fonts export DIR"},
      {"fonts bogus", "fonts export DIR"},
      {"fonts export", "marquee-tool fonts export DIR"},
      {"fonts export a b", "marquee-tool fonts export DIR"},
      {"fonts export --force x", "fonts export --help"},
      {"fonts specimen", "marquee-tool fonts specimen OUT.png"},
      {"fonts specimen a.png b.mqp c", "marquee-tool fonts specimen OUT.png"},
      {"fonts specimen -o a.png", "fonts specimen --help"},
      {"fonts export ''", "empty"},
  };
  for (const auto& c : cases) EXPECT_TRUE(refuses(c.args, c.says));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(FontsCli, HelpForEachCommand) {
  for (const char* args : {"fonts --help", "fonts export --help", "fonts specimen -h"}) {
    const ToolRun r = tool(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_NE(r.output.find("usage: marquee-tool fonts"), std::string::npos) << args << "\n"
                                                                             << r.output;
  }
  // The help of export also names the files it writes.
  EXPECT_NE(tool("fonts export --help").output.find("rom8x14.bin"), std::string::npos);
}

// Two presentations that differ only in bank 0, all ink against no ink:
// their specimens differ in exactly the pixels of the 256 x 8 x 16 glyph
// bits of bank 0, each shown as 2 x 2 pixels, and nowhere else.
TEST_F(FontsCli, SpecimenDrawsEveryGlyphBitOfBankZero) {
  auto data = std::make_unique<PresentationData>();
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  std::string error;
  ASSERT_TRUE(files::write_file_atomically(path("a/show.mqp"), encode_presentation(*data), error))
      << error;
  data->font_banks[0].fill(0xFF);
  ASSERT_TRUE(files::write_file_atomically(path("b/show.mqp"), encode_presentation(*data), error))
      << error;

  for (const char* which : {"a", "b"}) {
    const ToolRun r = tool("fonts specimen " + path(std::string(which) + ".png") + " " +
                           path(std::string(which) + "/show.mqp"));
    ASSERT_EQ(r.status, 0) << r.output;
  }
  Decoded a, b;
  ASSERT_TRUE(decode_png(path("a.png"), a));
  ASSERT_TRUE(decode_png(path("b.png"), b));
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  size_t differing = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    differing +=
        a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
  EXPECT_EQ(differing, 256u * 8 * 16 * 4);
}

TEST_F(FontsCli, SpecimenFailuresLeaveNoImage) {
  std::ofstream(path("bad.mqp")) << "not a presentation";
  EXPECT_TRUE(refuses("fonts specimen " + path("out.png") + " " + path("bad.mqp"), "bad.mqp"));
  // An input that does not exist exits with 2, while an output that cannot be written, below,
  // exits with 1.
  const ToolRun missing = tool("fonts specimen " + path("out.png") + " " + path("missing.mqp"));
  EXPECT_EQ(missing.status, 2) << missing.output;
  const ToolRun unwritable = tool("fonts specimen " + path("no/such/folder/out.png"));
  EXPECT_EQ(unwritable.status, 1) << unwritable.output;
  // This has to come before the last run, which writes the same out.png.
  EXPECT_FALSE(fs::exists(path("out.png")));
  // Without a presentation argument the same output path works, which shows that the bad inputs,
  // not the path, stopped the earlier runs.
  const ToolRun builtin = tool("fonts specimen " + path("out.png"));
  EXPECT_EQ(builtin.status, 0) << builtin.output;
  Decoded image;
  EXPECT_TRUE(decode_png(path("out.png"), image));
}

}  // namespace
}  // namespace marquee
