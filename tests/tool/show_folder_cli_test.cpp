// Show folders through marquee-tool: unpack then build gives the same file
// byte for byte, a folder made by hand plays what its sources say, and a
// broken source is one diagnostic at its place, exit 2 and no output.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "export/png_image.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::read_bytes;
using marquee::testing::read_text;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

void write_text(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

class ShowFolders : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return temp_.dir() / name; }
  TempDir temp_{"folders"};
};

TEST_F(ShowFolders, UnpackThenBuildGivesTheSameFile) {
  write_text(at("builtin.mqp"), "");
  ASSERT_EQ(tool("builtin " + at("builtin.mqp").string()).status, 0);
  std::vector<std::string> names = {"builtin"};
  for (const char* c : {"cycling_and_palette", "fade_text_start_and_exit", "scroll_language",
                        "tune_and_music", "wait_and_blank", "wipes"}) {
    fs::copy_file(fs::path(MARQUEE_SOURCE_DIR) / "tests/conformance" / (std::string(c) + ".mqp"),
                  at(std::string(c) + ".mqp"));
    names.push_back(c);
  }
  for (const std::string& n : names) {
    const fs::path file = at(n + ".mqp"), dir = at(n), built = at(n + ".built.mqp");
    const ToolRun u = tool("unpack " + file.string() + " " + dir.string());
    ASSERT_EQ(u.status, 0) << n << "\n" << u.output;
    const ToolRun b = tool("build " + dir.string() + " -o " + built.string());
    ASSERT_EQ(b.status, 0) << n << "\n" << b.output;
    EXPECT_EQ(read_bytes(built), read_bytes(file)) << n << ": unpack said\n" << u.output;
    // And what build wrote comes back the same again.
    const fs::path again = at(n + ".again");
    ASSERT_EQ(tool("unpack " + built.string() + " " + again.string()).status, 0);
    ASSERT_EQ(tool("build " + again.string()).status, 0) << "DIR.mqp beside the folder";
    EXPECT_EQ(read_bytes(at(n + ".again.mqp")), read_bytes(built)) << n;
  }
}

TEST_F(ShowFolders, UnpackNamesTheBytesTheShowNeverReads) {
  // Text after [END] is never read: unpack says so, and the folder builds
  // the same file without it.
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *data, error));
  const std::string_view text(reinterpret_cast<const char*>(data->scroll_text.data()), 7000);
  const std::size_t after = text.find("[END]") + 5;
  for (std::size_t i = 0; i < 10; ++i) data->scroll_text[after + i] = 'X';
  const std::vector<uint8_t> file = marquee::encode_presentation(*data);
  std::ofstream(at("extra.mqp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const ToolRun u = tool("unpack " + at("extra.mqp").string() + " " + at("extra").string());
  ASSERT_EQ(u.status, 0) << u.output;
  const std::string range = "ScrollText, bytes " + std::to_string(10398 + after) + ".." +
                            std::to_string(10398 + after + 9);
  EXPECT_NE(u.output.find("not kept, the show never reads it: " + range), std::string::npos)
      << u.output;
  EXPECT_EQ(std::count(u.output.begin(), u.output.end(), '\n'), 1) << u.output;
  ASSERT_EQ(tool("build " + at("extra").string() + " -o " + at("built.mqp").string()).status, 0);
  const auto builtin = marquee::builtin_presentation_file();
  EXPECT_EQ(read_bytes(at("built.mqp")), std::vector<uint8_t>(builtin.begin(), builtin.end()))
      << "the built-in show, whose script area is empty after its [END]";
}

TEST_F(ShowFolders, NewMakesACleanShowAndNeverReplacesFilesUnasked) {
  const fs::path dir = at("mine");
  ASSERT_EQ(tool("new " + dir.string()).status, 0);
  for (const char* f : {"show.toml", "picture.png", "script.txt", "fonts/bank0.txt"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  const ToolRun check = tool("check " + dir.string());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output, "") << "the built-in show has nothing to warn about";

  // "build ." names the output after the folder, beside it.
  const ToolRun here = marquee::testing::run_command_line("cd " + dir.string() +
                                                          " && " MARQUEE_TOOL_PATH " build . 2>&1");
  EXPECT_EQ(here.status, 0) << here.output;
  const auto builtin = marquee::builtin_presentation_file();
  ASSERT_TRUE(fs::exists(at("mine.mqp")));
  EXPECT_EQ(read_bytes(at("mine.mqp")), std::vector<uint8_t>(builtin.begin(), builtin.end()));
  fs::remove(at("mine.mqp"));

  write_text(dir / "notes.txt", "mine");
  const ToolRun again = tool("new " + dir.string());
  EXPECT_EQ(again.status, 2) << again.output;
  EXPECT_NE(again.output.find("--force"), std::string::npos) << again.output;
  EXPECT_EQ(read_text(dir / "notes.txt"), "mine");
  ASSERT_EQ(tool("new --force " + dir.string()).status, 0);
  EXPECT_FALSE(fs::exists(dir / "notes.txt"));
  EXPECT_EQ(temp_.entries(), 1u) << "no temporary or old folder left beside it";
}

// A PNG chunk: length, type, data, CRC-32 of type and data.
std::string chunk(const char* type, const std::vector<uint8_t>& data) {
  std::string c;
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(n >> s);
  c += std::string(type, 4);
  c.append(data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(crc >> s);
  return c;
}

uint8_t widen(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The hand-made picture: colour i is (i % 64, i / 64 * 12, i * 7 % 64) in
// 6 bits; row 0 shows colours 0..255 in order, so a truecolour PNG indexes
// them as 0..255; the rest is a pattern of blocks.
uint8_t picture_index(int x, int y) {
  if (y == 0) return static_cast<uint8_t>(x < 256 ? x : 0);
  return static_cast<uint8_t>((x / 10 + (y / 10) * 32) % 256);
}

std::string hand_made_png(uint32_t width, int colours, const std::vector<std::string>& chunks) {
  marquee::exports::RgbImage image{width, 200, std::vector<uint8_t>(width * 200 * 3)};
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      int i = picture_index(static_cast<int>(x), static_cast<int>(y));
      if (colours > 256 && y == 1 && x < static_cast<uint32_t>(colours - 256)) i = 256 + int(x);
      uint8_t* p = &image.rgb[3 * (y * width + x)];
      p[0] = widen(static_cast<uint8_t>(i % 64));
      p[1] = widen(static_cast<uint8_t>(i / 64 * 12));
      p[2] = widen(static_cast<uint8_t>(i * 7 % 64));
    }
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(marquee::exports::encode_png(image, png, error)) << error;
  std::string s(png.begin(), png.end());
  std::string extra;
  for (const std::string& c : chunks) extra += c;
  s.insert(33, extra);  // after the signature and IHDR
  return s;
}

std::vector<uint8_t> crng(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high) {
  return {static_cast<uint8_t>(rate >> 8),
          static_cast<uint8_t>(rate),
          static_cast<uint8_t>(flags >> 8),
          static_cast<uint8_t>(flags),
          low,
          high};
}

struct Frame {
  uint8_t mode;
  std::vector<uint8_t> body;
};

std::vector<Frame> read_dump(const fs::path& p) {
  const std::vector<uint8_t> d = read_bytes(p);
  std::vector<Frame> frames;
  for (std::size_t at = 0; at + 24 <= d.size();) {
    const uint32_t size =
        d[at + 20] | d[at + 21] << 8 | d[at + 22] << 16 | uint32_t(d[at + 23]) << 24;
    frames.push_back({d[at + 16], {d.begin() + long(at + 24), d.begin() + long(at + 24 + size)}});
    at += 24 + size;
  }
  return frames;
}

TEST_F(ShowFolders, TitleAndAuthorTravelThroughBuildUnpackAndInfo) {
  const std::string title = "Nächte \"am\" Meer", author = "Zoë & Bo <zb@example.org>";
  write_text(at("named/show.toml"),
             "[show]\ntitle = \"Nächte \\\"am\\\" Meer\"\nauthor = 'Zoë & Bo <zb@example.org>'\n");
  ASSERT_EQ(tool("build " + at("named").string() + " -o " + at("named.mqp").string()).status, 0);
  const std::vector<uint8_t> file = read_bytes(at("named.mqp"));
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::decode_presentation(file, *data, error)) << error;
  EXPECT_EQ(file[8], 2) << "a named show is a version-2 file";
  EXPECT_EQ(data->metadata.title(), title);
  EXPECT_EQ(data->metadata.author(), author);
  // Everything but the names is the built-in show's.
  const auto builtin = marquee::builtin_presentation_file();
  EXPECT_TRUE(std::equal(builtin.begin() + 20, builtin.end(), file.begin() + 20));

  // unpack writes them into show.toml, and the folder builds the same file.
  const ToolRun u = tool("unpack " + at("named.mqp").string() + " " + at("back").string());
  ASSERT_EQ(u.status, 0) << u.output;
  const std::string manifest = read_text(at("back/show.toml"));
  EXPECT_NE(manifest.find("\ntitle = \"Nächte \\\"am\\\" Meer\"\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\nauthor = \"Zoë & Bo <zb@example.org>\"\n"), std::string::npos)
      << manifest;
  ASSERT_EQ(tool("build " + at("back").string()).status, 0);
  EXPECT_EQ(read_bytes(at("back.mqp")), file);

  const ToolRun words = tool("info " + at("named.mqp").string());
  EXPECT_NE(words.output.find("  title:              \"" + title + "\"\n"), std::string::npos)
      << words.output;
  EXPECT_NE(words.output.find("  author:             \"" + author + "\"\n"), std::string::npos)
      << words.output;
  const ToolRun json = tool("info --json " + at("named.mqp").string());
  EXPECT_NE(json.output.find("\"title\": \"Nächte \\\"am\\\" Meer\""), std::string::npos)
      << json.output;
  EXPECT_NE(json.output.find("\"author\": \"" + author + "\""), std::string::npos) << json.output;

  // new writes them commented out, and a show without them says so.
  ASSERT_EQ(tool("new " + at("fresh").string()).status, 0);
  const std::string fresh = read_text(at("fresh/show.toml"));
  EXPECT_NE(fresh.find("\n# title = \""), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("\n# author = \""), std::string::npos) << fresh;
  const ToolRun plain = tool("info " + at("fresh").string());
  EXPECT_NE(plain.output.find("  title:              none\n  author:             none\n"),
            std::string::npos)
      << plain.output;
  EXPECT_NE(tool("info --json " + at("fresh").string()).output.find("\"title\": null"),
            std::string::npos);
}

TEST_F(ShowFolders, UnpackNamesAnEmptyMetadataRecordItDrops) {
  // A version-2 file whose record holds neither name: the folder builds a
  // version-1 file, the same show.
  const auto builtin = marquee::builtin_presentation_file();
  std::vector<uint8_t> file(builtin.begin(), builtin.end());
  file[8] = 2;
  file.insert(file.end(), {1, 0, 0});
  const uint32_t size = static_cast<uint32_t>(file.size() - 20);
  const auto crc = static_cast<uint32_t>(crc32(0L, file.data() + 20, size));
  for (int i = 0; i < 4; ++i) {
    file[12 + i] = static_cast<uint8_t>(size >> (8 * i));
    file[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  std::ofstream(at("empty.mqp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const ToolRun u = tool("unpack " + at("empty.mqp").string() + " " + at("empty").string());
  ASSERT_EQ(u.status, 0) << u.output;
  EXPECT_NE(u.output.find("the metadata record, bytes 105014..105016"), std::string::npos)
      << u.output;
  ASSERT_EQ(tool("build " + at("empty").string() + " -o " + at("rebuilt.mqp").string()).status, 0);
  EXPECT_EQ(read_bytes(at("rebuilt.mqp")), std::vector<uint8_t>(builtin.begin(), builtin.end()));
}

TEST_F(ShowFolders, AHandMadeFolderPlaysWhatItsSourcesSay) {
  const fs::path dir = at("hand");
  // Two ranges: 16..31 forwards at 60 steps a second (speed 1), 64..79
  // backwards at 30 (speed 2).
  write_text(dir / "picture.png", hand_made_png(320, 256,
                                                {chunk("crNg", crng(16384, 1, 16, 31)),
                                                 chunk("crNg", crng(8192, 3, 64, 79))}));
  write_text(dir / "script.txt", "[M,2]Grüße ╔═╗ café[END]\n");
  write_text(dir / "tune.txt", "T150 O3 L8 C E G\n");
  write_text(dir / "show.toml",
             "[show]\nstartup_effect = \"startup_plain\"\nopening_transition = \"copy_at_once\"\n"
             "closing_line = \"Tschüß ╚═╝\"\n[scroll]\nglyph_colours = 200\n");
  const ToolRun b = tool("build " + dir.string() + " -o " + at("hand.mqp").string());
  ASSERT_EQ(b.status, 0) << b.output;

  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::decode_presentation(read_bytes(at("hand.mqp")), *data, error)) << error;
  const marquee::CycleSlot s0 = data->cycle_slots.slot(0), s1 = data->cycle_slots.slot(1);
  EXPECT_EQ(std::vector<int>({s0.first, s0.last, s0.speed, s0.mode}),
            std::vector<int>({16, 31, 1, 0}));
  EXPECT_EQ(std::vector<int>({s1.first, s1.last, s1.speed, s1.mode}),
            std::vector<int>({64, 79, 2, 1}));
  for (int i = 2; i < 16; ++i) EXPECT_EQ(data->cycle_slots.mode[i], 2) << "slot " << i;
  const std::string cp437 =
      "[M,2]Gr\x81\xE1"
      "e \xC9\xCD\xBB caf\x82[END]";
  EXPECT_EQ(std::string(data->scroll_text.begin(), data->scroll_text.begin() + long(cp437.size())),
            cp437);
  std::string closing;
  for (uint8_t c : data->closing_line)
    closing += static_cast<char>(c ^ marquee::k_closing_line_key);
  EXPECT_EQ(closing.substr(0, 11), "Tsch\x81\xE1 \xC8\xCD\xBC ");

  const ToolRun r = tool("render " + at("hand.mqp").string() + " --frames 300 --dump " +
                         at("d").string() + " --speaker-log " + at("s").string());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<Frame> frames = read_dump(at("d"));
  ASSERT_EQ(frames.size(), 300u);
  const Frame& last = frames.back();
  ASSERT_EQ(last.mode, 0x13);
  const uint8_t* dac = last.body.data();
  const uint8_t* pixels = dac + 768;
  int text_pixels = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (y >= 95 && y < 129) {
        text_pixels += pixels[320 * y + x] == 200;
        continue;
      }
      ASSERT_EQ(pixels[320 * y + x], picture_index(x, y)) << "pixel " << x << "," << y;
    }
  EXPECT_GT(text_pixels, 0) << "the scroll text shows in colour 200";
  // Outside the ranges the DAC is the picture's palette; inside they rotate.
  for (int e = 0; e < 256; ++e) {
    if ((e >= 16 && e <= 31) || (e >= 64 && e <= 79)) continue;
    EXPECT_EQ(dac[3 * e], e % 64) << "entry " << e;
  }
  auto rotation_of = [&](const Frame& f, int first, int last_entry) {
    const int n = last_entry - first + 1;
    for (int k = 0; k < n; ++k) {
      bool all = true;
      for (int e = 0; e < n && all; ++e)
        all = f.body[3 * (first + e)] == (first + (e + k) % n) % 64;
      if (all) return k;
    }
    return -1;
  };
  EXPECT_GE(rotation_of(last, 16, 31), 0);
  EXPECT_GE(rotation_of(last, 64, 79), 0);
  EXPECT_NE(rotation_of(frames[frames.size() - 2], 16, 31), rotation_of(last, 16, 31))
      << "speed 1: range 16..31 steps every frame";

  // The tune: C, E and G from middle C, in that order.
  std::ifstream log(at("s"));
  std::vector<double> heard;
  for (uint64_t t = 0, gate = 0, divisor = 0; log >> t >> gate >> divisor;)
    if (gate == 3 && divisor != 0 &&
        (heard.empty() || heard.back() != 1193180.0 / static_cast<double>(divisor)))
      heard.push_back(1193180.0 / static_cast<double>(divisor));
  ASSERT_GE(heard.size(), 3u);
  const double expected[] = {261.63, 329.63, 392.00};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(heard[i], expected[i], expected[i] * 0.01) << "note " << i;
}

TEST_F(ShowFolders, EachBrokenSourceIsOneDiagnosticAtItsPlace) {
  const struct {
    const char* name;
    const char* file;
    std::string content;
    std::string says;  // the start of the diagnostic line, after the folder
  } cases[] = {
      {"wide picture", "picture.png", hand_made_png(321, 256, {}), "picture.png"},
      {"300 colours", "picture.png", hand_made_png(320, 300, {}), "picture.png"},
      {"truncated PNG", "picture.png", hand_made_png(320, 256, {}).substr(0, 500), "picture.png"},
      {"unknown key", "show.toml", "[band]\nrwo = 3\n", "show.toml:2:1: error: "},
      {"wrong type", "show.toml", "[band]\nrow = \"95\"\n", "show.toml:2:7: error: "},
      {"escape sequence in the title", "show.toml", "[show]\ntitle = \"a\\u001b[2J\"\n",
       "show.toml:2:9: error: "},
      {"unmappable character", "script.txt",
       "ab\xE6\x97\xA5"
       "c[END]",
       "script.txt:1:3: error: "},
      {"script too long", "script.txt", std::string(7000, 'a') + "[END]", "script.txt"},
      {"bad PLAY command", "tune.txt", "T120 C D X\n", "tune.txt:1:10: error: "},
  };
  for (const auto& c : cases) {
    const fs::path dir = at("broken");
    fs::remove_all(dir);
    write_text(dir / "show.toml", "");
    write_text(dir / "picture.png", hand_made_png(320, 256, {}));
    write_text(dir / "script.txt", "Hello[END]");
    write_text(dir / "tune.txt", "T120 C\n");
    write_text(dir / c.file, c.content);
    const ToolRun r = tool("build " + dir.string() + " -o " + at("out.mqp").string());
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.output;
    const std::string line = (dir / c.says).string();
    EXPECT_EQ(r.output.rfind(line, 0), 0u)
        << c.name << ": expected a line starting " << line << "\n"
        << r.output;
    EXPECT_NE(r.output.find("error: "), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(at("out.mqp"))) << c.name;
    EXPECT_FALSE(fs::exists(at("broken.mqp"))) << c.name;
  }
}

}  // namespace
