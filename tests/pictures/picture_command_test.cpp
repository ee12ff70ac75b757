// marquee-tool picture as a person uses it: images of every shape and kind
// made into pictures that the show folder importer reads back whole, the
// kept entries, the palette and the cycle ranges as asked, and every input
// it cannot read refused with nothing written. The test images are drawn
// here with ImageMagick's convert.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "authoring/pictures/picture_import.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::Picture;
using marquee::authoring::ImportedPicture;
using marquee::testing::read_bytes;
using marquee::testing::refuses;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

using Rgb = std::array<uint8_t, 3>;

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

Rgb colour_at(const Picture& p, int x, int y) {
  const uint8_t e = p.pixels[y * 320 + x];
  return {p.palette[3 * e], p.palette[3 * e + 1], p.palette[3 * e + 2]};
}

std::string text_of(const Rgb& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

const fs::path k_lava_picture =
    fs::path(MARQUEE_SOURCE_DIR) / "examples" / "lava-falls" / "picture.png";

class PictureCommand : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }

  // Draws `name` with convert: "ARGS NAME".
  void draw(const std::string& args, const std::string& name) {
    const ToolRun r = run_command_line("convert " + args + " " + quoted(path(name)) + " 2>&1");
    ASSERT_EQ(r.status, 0) << "convert " << args << " " << name << "\n" << r.output;
  }

  // Runs picture IN OUT.png ARGS and reads OUT.png back with the show
  // folder importer, which must take it without a word.
  ImportedPicture convert(const std::string& in, const std::string& args = "",
                          const std::string& out = "out.png") {
    ImportedPicture result;
    const ToolRun r = tool("picture " + quoted(path(in)) + " " + quoted(path(out)) + " " + args);
    EXPECT_EQ(r.status, 0) << "picture " << in << " " << args << "\n" << r.output;
    marquee::authoring::Diagnostics diag;
    EXPECT_TRUE(marquee::authoring::import_png_picture(out, read_bytes(path(out)), result, diag))
        << format_diagnostics(diag);
    EXPECT_EQ(diag.all().size(), 0u) << in << " " << args << "\n" << format_diagnostics(diag);
    // One closing line names the file and the colours its pixels use.
    std::array<bool, 256> used{};
    for (const uint8_t p : result.picture.pixels) used[p] = true;
    EXPECT_EQ(r.output, "wrote " + path(out) + ": 320x200, " +
                            std::to_string(std::count(used.begin(), used.end(), true)) +
                            " colours\n")
        << "picture " << in << " " << args;
    return result;
  }

  TempDir temp_{"picture"};
};

TEST_F(PictureCommand, APhotoBecomesAPictureThatBuildsIntoAShow) {
  draw("-size 1024x683 -seed 7 plasma:fractal -quality 85", "photo.jpg");
  const ImportedPicture p = convert("photo.jpg");
  std::set<uint8_t> entries(p.picture.pixels.begin(), p.picture.pixels.end());
  EXPECT_GT(entries.size(), 128u) << "a photo uses most of the 256 colours";
  EXPECT_TRUE(p.cycle_slots.empty());

  fs::create_directories(path("show"));
  fs::copy_file(path("out.png"), path("show/picture.png"));
  write_bytes(path("show/show.toml"), "");
  const ToolRun built = tool("build -q " + path("show") + " -o " + path("show.mqp"));
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_EQ(built.output, "");
  const ToolRun info = tool("info " + path("show.mqp"));
  EXPECT_EQ(info.status, 0) << info.output;
}

TEST_F(PictureCommand, FillCropsAndFitLeavesBarsAsTheScreenShowsItAtFourToThree) {
  // The screen is 4:3, so a 4:3 image fills it whole either way; a wider one
  // fills it cropped at the sides, or fits with bars above and below, 800/3
  // rows for each of its columns' 1 of height (400x100: 67 rows).
  draw("-size 640x480 xc:white", "four-three.png");
  draw("-size 400x100 xc:white", "wide.png");
  draw("-size 100x400 xc:white", "tall.png");
  draw("-size 400x300 xc:red -size 400x300 xc:lime -size 400x300 xc:blue +append", "thirds.png");
  const Rgb white{63, 63, 63}, black{0, 0, 0};
  const struct {
    const char* in;
    const char* args;
    int white_rows;     // rows whose middle pixel is white
    int white_columns;  // columns whose middle pixel is white
  } cases[] = {
      {"four-three.png", "", 200, 320}, {"four-three.png", "--fit", 200, 320},
      {"wide.png", "", 200, 320},       {"wide.png", "--fit", 67, 320},
      {"tall.png", "", 200, 320},       {"tall.png", "--fit", 200, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " " + c.args);
    const Picture p = convert(c.in, c.args).picture;
    int rows = 0, columns = 0;
    for (int y = 0; y < 200; ++y) rows += colour_at(p, 160, y) == white;
    for (int x = 0; x < 320; ++x) columns += colour_at(p, x, 100) == white;
    EXPECT_EQ(rows, c.white_rows);
    EXPECT_EQ(columns, c.white_columns);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const Rgb seen = colour_at(p, x, y);
        ASSERT_TRUE(seen == white || seen == black) << x << "," << y << ": " << text_of(seen);
      }
  }
  // The middle 4:3 of 1200x300 is the green third alone.
  const Picture thirds = convert("thirds.png").picture;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(colour_at(thirds, x, y), (Rgb{0, 63, 0})) << x << "," << y;
}

TEST_F(PictureCommand, AnImageOfTheScreensSizeKeepsEveryPixelsColour) {
  fs::copy_file(k_lava_picture, path("lava.png"));
  ImportedPicture source;
  marquee::authoring::Diagnostics diag;
  ASSERT_TRUE(
      marquee::authoring::import_png_picture("lava.png", read_bytes(k_lava_picture), source, diag));
  for (const char* args : {"", "--no-dither", "--fit"}) {
    SCOPED_TRACE(args);
    const Picture p = convert("lava.png", args).picture;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(colour_at(p, x, y), colour_at(source.picture, x, y)) << x << "," << y;
  }
}

TEST_F(PictureCommand, UprightAndOverBlackAsTheImageIsShown) {
  // Stored with red above blue and a tag that says to turn it a quarter
  // clockwise: shown with blue on the left and red on the right.
  draw("-size 320x100 xc:red xc:blue -append -orient RightTop", "turned.tif");
  const Picture turned = convert("turned.tif").picture;
  EXPECT_EQ(colour_at(turned, 5, 100), (Rgb{0, 0, 63}));
  EXPECT_EQ(colour_at(turned, 314, 100), (Rgb{63, 0, 0}));
  // Transparent on the left, opaque white on the right.
  draw("-size 160x200 xc:none -size 160x200 xc:white +append", "half.png");
  const Picture half = convert("half.png").picture;
  EXPECT_EQ(colour_at(half, 5, 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(colour_at(half, 314, 100), (Rgb{63, 63, 63}));
}

TEST_F(PictureCommand, KeptEntriesStayOutOfThePictureWithTheColoursAskedFor) {
  draw("-size 640x400 -seed 3 plasma:fractal", "photo.png");
  draw("-size 1x1 xc:red -size 1x1 xc:lime -size 1x1 xc:blue +append", "three.gif");
  ImportedPicture lava;
  marquee::authoring::Diagnostics diag;
  ASSERT_TRUE(
      marquee::authoring::import_png_picture("lava", read_bytes(k_lava_picture), lava, diag));
  fs::copy_file(k_lava_picture, path("lava.png"));
  const struct {
    std::string args;
    std::vector<std::pair<int, int>> kept;  // entry ranges no pixel may use
    size_t most_entries;                    // the picture uses at most this many
    std::function<Rgb(int)> kept_colour;    // of a kept entry
  } cases[] = {
      {"--keep 192-255",
       {{192, 255}},
       192,
       [](int) {
         return Rgb{0, 0, 0};
       }},
      {"--keep 0 --keep 100-120",
       {{0, 0}, {100, 120}},
       234,
       [](int) {
         return Rgb{0, 0, 0};
       }},
      {"--colours 16", {}, 16, nullptr},
      {"--colors 16 --keep 8-255 --no-dither",
       {{8, 255}},
       8,
       [](int) {
         return Rgb{0, 0, 0};
       }},
      {"--keep 192-255 --palette " + quoted(path("lava.png")),
       {{192, 255}},
       192,
       [&](int e) {
         return Rgb{lava.picture.palette[3 * e], lava.picture.palette[3 * e + 1],
                    lava.picture.palette[3 * e + 2]};
       }},
      {"--keep 0-2 --palette " + quoted(path("three.gif")),
       {{0, 2}},
       253,
       [](int e) {
         return e == 0 ? Rgb{63, 0, 0} : e == 1 ? Rgb{0, 63, 0} : Rgb{0, 0, 63};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Picture p = convert("photo.png", c.args).picture;
    const std::set<uint8_t> used(p.pixels.begin(), p.pixels.end());
    EXPECT_LE(used.size(), c.most_entries);
    EXPECT_GT(used.size(), c.most_entries / 2) << "a photo uses most of the entries it has";
    for (const auto& [first, last] : c.kept)
      for (int e = first; e <= last; ++e) {
        EXPECT_EQ(used.count(static_cast<uint8_t>(e)), 0u) << "entry " << e;
        const Rgb have{p.palette[3 * e], p.palette[3 * e + 1], p.palette[3 * e + 2]};
        EXPECT_EQ(have, c.kept_colour(e)) << "entry " << e;
      }
  }
}

TEST_F(PictureCommand, DitheringMixesTwoColoursWhereNoDitheringGivesTwoBands) {
  draw("-size 200x320 gradient:white-black -rotate -90", "ramp.png");
  const auto changes_along_row = [](const Picture& p, int y) {
    int changes = 0;
    for (int x = 1; x < 320; ++x) changes += p.pixels[y * 320 + x] != p.pixels[y * 320 + x - 1];
    return changes;
  };
  const Picture flat = convert("ramp.png", "--colours 2 --no-dither").picture;
  const Picture dithered = convert("ramp.png", "--colours 2").picture;
  for (int y : {0, 100, 199}) {
    EXPECT_EQ(changes_along_row(flat, y), 1) << "row " << y;
    EXPECT_GT(changes_along_row(dithered, y), 40) << "row " << y;
  }
  // White on the left, black on the right: two greys between.
  EXPECT_GT(colour_at(flat, 0, 0)[0], colour_at(flat, 319, 0)[0]);
}

TEST_F(PictureCommand, CycleRangesAreStoredAsTheShowFolderReadsThem) {
  draw("-size 320x200 xc:navy", "sky.png");
  const ImportedPicture p = convert(
      "sky.png", "--keep 200-255 --cycle 200-220 --cycle 10-20:2:up --cycle 30-40:127:down");
  ASSERT_EQ(p.cycle_slots.size(), 3u);
  const marquee::CycleSlot expected[] = {
      {200, 220, 4, 0, 0}, {10, 20, 2, 1, 0}, {30, 40, 127, 0, 0}};
  for (size_t i = 0; i < 3; ++i) {
    const marquee::CycleSlot& s = p.cycle_slots[i];
    EXPECT_EQ(std::tie(s.first, s.last, s.speed, s.mode, s.counter),
              std::tie(expected[i].first, expected[i].last, expected[i].speed, expected[i].mode,
                       expected[i].counter))
        << "range " << i;
  }
}

TEST_F(PictureCommand, AnyNameIsAFileAndNeverAnImageMagickCoder) {
  // Named as ImageMagick names its coders, in the folder the tool runs in.
  draw("-size 64x40 xc:orange", "sun.png");
  fs::rename(path("sun.png"), path("label:sun.png"));
  const ToolRun r = run_command_line("cd " + quoted(temp_.dir().string()) + " && " +
                                     MARQUEE_TOOL_PATH + " picture label:sun.png png:out.png 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  ImportedPicture p;
  marquee::authoring::Diagnostics diag;
  ASSERT_TRUE(marquee::authoring::import_png_picture("png:out.png", read_bytes(path("png:out.png")),
                                                     p, diag));
  EXPECT_EQ(colour_at(p.picture, 160, 100), (Rgb{63, 41, 0}));
}

TEST_F(PictureCommand, InputsItCannotReadAreRefusedWithNothingWritten) {
  draw("-size 300x200 gradient:red-blue", "whole.png");
  draw("-size 300x200 -seed 1 plasma:fractal", "whole.jpg");
  const std::vector<uint8_t> png = read_bytes(path("whole.png"));
  const std::vector<uint8_t> jpeg = read_bytes(path("whole.jpg"));
  write_bytes(path("cut.png"), std::string(png.begin(), png.begin() + png.size() / 2));
  write_bytes(path("cut.jpg"), std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  write_bytes(path("empty.png"), "");
  write_bytes(path("notes.txt"), "not a picture at all\n");
  write_bytes(path("drawing.svg"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
              "<image href=\"" +
                  path("whole.png") + "\"/></svg>\n");
  write_bytes(path("script.mvg"), "push graphic-context\nimage over 0,0 0,0 '" + path("whole.png") +
                                      "'\npop graphic-context\n");
  write_bytes(path("list"), path("whole.png") + "\n");
  fs::create_directories(path("folder"));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // Headers that declare more pixels than are read: too wide a PNG, and a
  // GIF and a PNG within 16384 a side whose pixels would need gigabytes.
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto huge_png = [&](uint32_t w, uint32_t h, const std::string& name) {
    // IHDR, an IDAT of a few zero bytes and IEND, each with its CRC.
    std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string idat("IDAT\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 13);
    std::string file = "\x89PNG\r\n\x1a\n";
    for (const std::string& chunk : {ihdr, idat, std::string("IEND")}) {
      const uint32_t crc = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
      file += be32(static_cast<uint32_t>(chunk.size() - 4)) + chunk + be32(crc);
    }
    write_bytes(path(name), file);
  };
  huge_png(100000, 100000, "wide.png");
  huge_png(16000, 16000, "big.png");
  // 65535x65535, one frame as large, two bytes of LZW data.
  static const char k_big_gif[] =
      "GIF89a\xff\xff\xff\xff\x00\x00\x00"
      ",\x00\x00\x00\x00\xff\xff\xff\xff\x00"
      "\x08\x02\x4c\x01\x00;";
  write_bytes(path("big.gif"), std::string(k_big_gif, sizeof k_big_gif - 1));

  const struct {
    std::string in;
    std::string says;
  } cases[] = {
      {path("empty.png"), "the file is empty"},
      {path("cut.png"), "it is truncated"},
      {path("cut.jpg"), "is damaged"},
      {path("notes.txt"), "not an image this command reads"},
      {path("drawing.svg"), "not an image this command reads"},
      {path("script.mvg"), "not an image this command reads"},
      {path("folder"), "is a folder"},
      {path("pipe"), "is a FIFO"},
      {path("missing.png"), "missing.png: cannot open"},
      {"label:Hello", "'label:Hello' is no file"},
      {"msl:" + path("whole.png"), "is no file"},
      {"png:" + path("whole.png"), "is no file"},
      {"@" + path("list"), "cannot open"},
      {path("wide.png"), "100000x100000 pixels, more than the 16384 a side"},
      {path("big.png"), "too large to read here"},
      {path("big.gif"), "too large to read here"},
  };
  const size_t before = temp_.entries();
  for (const auto& c : cases) {
    EXPECT_TRUE(refuses("picture " + quoted(c.in) + " " + path("out.png"), c.says,
                        marquee::testing::MessageOn::standard_error));
    EXPECT_EQ(temp_.entries(), before) << c.in << ": nothing is written";
  }
  write_bytes(path("list-too"), path("whole.png") + "\n");
  EXPECT_TRUE(refuses("picture " + path("whole.png") + " " + path("out.png") + " --keep 0-3" +
                          " --palette " + quoted("@" + path("list-too")),
                      "cannot open"));
}

TEST_F(PictureCommand, UsageErrorsSayWhatToTypeAndWriteNothing) {
  draw("-size 32x20 xc:teal", "in.png");
  draw("-size 2x1 xc:red xc:lime +append -colors 2", "two.gif");
  draw("-size 2x1 xc:red xc:lime +append -colors 2", "pal.png");
  const std::string in = quoted(path("in.png"));
  const std::string out = quoted(path("out.png"));
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"picture", "picture needs an image and an output"},
      {"picture " + in, "picture needs an image and an output"},
      {"picture " + in + " " + out + " " + out, "picture needs an image and an output"},
      {"picture " + in + " " + out + " --bogus", "unknown option '--bogus'"},
      {"picture " + in + " " + path("out.jpg"), "name it " + path("out.png")},
      {"picture " + in + " " + in, "is an input of this run"},
      {"picture " + in + " " + quoted(path("./in.png")), "is an input of this run"},
      {"picture " + in + " " + quoted(path("pal.png")) + " --keep 1 --palette " +
           quoted(path("pal.png")),
       "is an input of this run"},
      {"picture " + in + " " + out + " --colours 0", "--colours 0: give a number"},
      {"picture " + in + " " + out + " --colours 257", "from 1 to 256"},
      {"picture " + in + " " + out + " --colours many", "from 1 to 256"},
      {"picture " + in + " " + out + " --dither --no-dither", "not both"},
      {"picture " + in + " " + out + " --fit=1", "--fit takes no value"},
      {"picture " + in + " " + out + " --keep 9-3", "--keep 9-3: give palette entries A-B"},
      {"picture " + in + " " + out + " --keep 256", "0..255"},
      {"picture " + in + " " + out + " --keep 0-255", "none is left for the picture"},
      {"picture " + in + " " + out + " --palette " + quoted(path("two.gif")),
       "say which with --keep"},
      {"picture " + in + " " + out + " --keep 0-2 --palette " + quoted(path("two.gif")),
       "its palette has 2 entries, and --keep keeps entry 2"},
      {"picture " + in + " " + out + " --keep 0 --palette " + quoted(path("none.gif")),
       "none.gif: cannot open"},
      {"picture " + in + " " + out + " --cycle 5", "--cycle 5: give A-B[:SPEED[:up]]"},
      {"picture " + in + " " + out + " --cycle 9-5", "entries A below B"},
      {"picture " + in + " " + out + " --cycle 5-5", "a range of one entry does not cycle"},
      {"picture " + in + " " + out + " --cycle 5-9:0", "SPEED 1..127"},
      {"picture " + in + " " + out + " --cycle 5-9:128", "SPEED 1..127"},
      {"picture " + in + " " + out + " --cycle 5-9:3:sideways", "give A-B[:SPEED[:up]]"},
      {"picture " + in + " " + out + " --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2" +
           " --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2" +
           " --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2 --cycle 1-2",
       "give at most 16"},
  };
  const size_t before = temp_.entries();
  for (const auto& c : cases) {
    EXPECT_TRUE(refuses(c.args, c.says));
    EXPECT_EQ(temp_.entries(), before) << c.args << ": nothing is written";
  }
  // An output that cannot be written is a failed run.
  const ToolRun r = tool("picture " + in + " " + path("no/such/folder/out.png"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(temp_.entries(), before);
}

}  // namespace
