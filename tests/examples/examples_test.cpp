// The example shows of examples/, taken as a user takes them: each folder
// checks without a warning, builds, and played with a key runs through its
// closing transition to its own closing line on the text screen, with its
// tune sounding on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/diagnostics.h"
#include "authoring/pictures/picture_import.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;
using marquee::testing::read_bytes;

namespace {

struct Example {
  const char* name;
  const char* closing_line;
};

// Names the example in test output instead of dumping its bytes.
void PrintTo(const Example& example, std::ostream* out) { *out << example.name; }

constexpr Example k_examples[] = {
    {"neon-tunnel", "You flew out of the NEON TUNNEL. Made with marquee-tool."},
    {"sunset-grid", "The sun has set on the SUNSET GRID. Drive home safe."},
    {"lava-falls", "You climbed out of the LAVA FALLS alive. Well done."},
};

// The key comes once the opening transition is long over and the script is
// under way.
constexpr int k_key_frame = 900;

constexpr std::size_t k_dump_header_bytes = 24;
constexpr std::size_t k_dac_bytes = 768;
constexpr uint8_t k_text_mode = 0x03;

fs::path example_dir(const char* name) { return fs::path(MARQUEE_SOURCE_DIR) / "examples" / name; }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// The last frame record of a render dump: its video mode and its body.
struct LastFrame {
  uint8_t mode = 0;
  std::vector<uint8_t> body;
};

bool last_frame(const std::vector<uint8_t>& dump, LastFrame& frame) {
  std::size_t at = 0;
  bool found = false;
  while (at + k_dump_header_bytes <= dump.size()) {
    if (std::memcmp(dump.data() + at, "MQFR", 4) != 0) return false;
    const std::size_t size = le32(dump.data() + at + 20);
    if (at + k_dump_header_bytes + size > dump.size()) return false;
    frame.mode = dump[at + 16];
    frame.body.assign(dump.begin() + static_cast<std::ptrdiff_t>(at + k_dump_header_bytes),
                      dump.begin() + static_cast<std::ptrdiff_t>(at + k_dump_header_bytes + size));
    at += k_dump_header_bytes + size;
    found = true;
  }
  return found && at == dump.size();
}

// The 64 characters of the text screen's top row where the closing line is
// written, blanks and all.
std::string top_row_line(const LastFrame& frame) {
  std::string line;
  for (std::size_t column = 0; column < 64; ++column)
    line += static_cast<char>(frame.body.at(k_dac_bytes + 2 * column));
  return line;
}

class ExampleShow : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleShow, ChecksCleanBuildsAndPlaysToItsClosingLine) {
  const Example& example = GetParam();
  const fs::path dir = example_dir(example.name);
  ASSERT_TRUE(fs::exists(dir / "show.toml")) << dir;
  ASSERT_TRUE(fs::exists(dir / "README.md")) << dir;

  const marquee::testing::ToolRun check = marquee::testing::tool("check " + dir.string());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output, "") << "an example shows no warning";

  marquee::testing::TempDir temp(std::string("example-") + example.name);
  const std::string mqp = temp.path("show.mqp");
  const marquee::testing::ToolRun build =
      marquee::testing::tool("build " + dir.string() + " --werror -o " + mqp);
  ASSERT_EQ(build.status, 0) << build.output;

  const std::string dump = temp.path("frames.dump"), speaker = temp.path("speaker.log");
  const marquee::testing::ToolRun render = marquee::testing::tool(
      "render " + mqp + " --key-at " + std::to_string(k_key_frame) + " --dump " + dump +
      " --speaker-log " + speaker + " --stdout " + temp.path("stdout.bin"));
  ASSERT_EQ(render.status, 0) << render.output;

  // Without --frames the run ends only when the program does: the show ran
  // its closing transition and went back to the text screen.
  LastFrame frame;
  ASSERT_TRUE(last_frame(read_bytes(dump), frame)) << "the dump is not whole";
  ASSERT_EQ(frame.mode, k_text_mode) << "the show did not end on the text screen";
  std::string expected = example.closing_line;
  expected.resize(64, ' ');
  EXPECT_EQ(top_row_line(frame), expected);

  // The script's [M,1] starts the tune with the show: the speaker is
  // switched on (port 61h bits 0 and 1) before the key.
  const std::vector<uint8_t> log_bytes = read_bytes(speaker);
  std::istringstream log(std::string(log_bytes.begin(), log_bytes.end()));
  uint64_t t = 0;
  int gate = 0, divisor = 0, sounding = 0;
  while (log >> t >> gate >> divisor)
    if (gate == 3 && divisor != 0) ++sounding;
  EXPECT_GT(sounding, 20) << "the tune does not play";
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleShow, ::testing::ValuesIn(k_examples),
                         [](const ::testing::TestParamInfo<Example>& param_info) {
                           std::string name = param_info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The pictures in the folders are exactly what tools/draw_examples.py
// draws: the same palette, pixels and cycle ranges, so that a change to the
// drawing reaches the examples.
TEST(ExamplePictures, AreWhatTheDrawingScriptDraws) {
  if (marquee::testing::run_command_line("command -v python3 >/dev/null").status != 0)
    GTEST_SKIP() << "python3 is not installed";
  marquee::testing::TempDir temp("example-pictures");
  const marquee::testing::ToolRun draw = marquee::testing::run_command_line(
      "python3 " + (fs::path(MARQUEE_SOURCE_DIR) / "tools" / "draw_examples.py").string() + " " +
      temp.dir().string() + " 2>&1");
  ASSERT_EQ(draw.status, 0) << draw.output;
  for (const Example& example : k_examples) {
    SCOPED_TRACE(example.name);
    marquee::authoring::ImportedPicture drawn, kept;
    marquee::authoring::Diagnostics diag;
    const fs::path fresh = temp.dir() / (std::string(example.name) + ".png");
    const fs::path stored = example_dir(example.name) / "picture.png";
    ASSERT_TRUE(marquee::authoring::import_picture(fresh.string(), read_bytes(fresh), drawn, diag));
    ASSERT_TRUE(
        marquee::authoring::import_picture(stored.string(), read_bytes(stored), kept, diag));
    EXPECT_TRUE(drawn.picture.palette == kept.picture.palette);
    EXPECT_TRUE(drawn.picture.pixels == kept.picture.pixels);
    ASSERT_EQ(drawn.cycle_slots.size(), kept.cycle_slots.size());
    EXPECT_GE(kept.cycle_slots.size(), 3u) << "each picture has its own cycle ranges";
    for (std::size_t i = 0; i < kept.cycle_slots.size(); ++i) {
      EXPECT_EQ(drawn.cycle_slots[i].first, kept.cycle_slots[i].first) << "slot " << i;
      EXPECT_EQ(drawn.cycle_slots[i].last, kept.cycle_slots[i].last) << "slot " << i;
      EXPECT_EQ(drawn.cycle_slots[i].speed, kept.cycle_slots[i].speed) << "slot " << i;
      EXPECT_EQ(drawn.cycle_slots[i].mode, kept.cycle_slots[i].mode) << "slot " << i;
    }
  }
}

}  // namespace
