// marquee-tool's commands as a person types them: help everywhere, usage
// errors that exit 2 and write nothing, and build, check and info on
// presentation files and standalone players.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::read_bytes;
using marquee::testing::refuses;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

// The stream is flushed and closed when it goes out of scope, so the file is complete on disk
// before a test starts the tool on it.
void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Gives each caller its own copy, which a test may cut short or change without touching the
// embedded bytes.
std::vector<uint8_t> builtin_bytes() {
  const auto b = marquee::builtin_presentation_file();
  return {b.begin(), b.end()};
}

// Names without the extension, because conformance_file() and the copies in the temporary folder
// each add ".mqp" themselves.
const char* const k_conformance[] = {
    "cycling_and_palette", "fade_text_start_and_exit", "scroll_language",
    "tune_and_music",      "wait_and_blank",           "wipes",
};

fs::path conformance_file(const char* name) {
  return fs::path(MARQUEE_SOURCE_DIR) / "tests" / "conformance" / (std::string(name) + ".mqp");
}

// GoogleTest makes a new fixture object for each test, so each test starts with its own temp_ and
// counts only the entries it made itself.
class ToolCommands : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }
  TempDir temp_{"tool"};
};

TEST(ToolCommandHelp, EveryCommandHasItsOwnHelp) {
  const char* const commands[] = {"render",       "play",           "new",    "unpack",
                                  "build",        "check",          "info",   "builtin",
                                  "fonts export", "fonts specimen", "picture"};
  for (const char* c : commands) {
    for (const std::string& args :
         {std::string(c) + " --help", std::string(c) + " -h", std::string("help ") + c}) {
      const ToolRun r = tool(args);
      EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
      EXPECT_EQ(r.output.rfind(std::string("usage: marquee-tool ") + c, 0), 0u) << args << "\n"
                                                                                << r.output;
    }
  }
  const ToolRun top = tool("--help");
  EXPECT_EQ(top.status, 0);
  for (const char* c : commands)
    EXPECT_NE(top.output.find(std::string("\n  ") + std::string(c).substr(0, 6)), std::string::npos)
        << c;
}

TEST_F(ToolCommands, UsageErrorsExitTwoAndWriteNothing) {
  write_bytes(path("b.mqp"), builtin_bytes());
  const std::string b = path("b.mqp");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"build", "build takes one show folder or file"},
      {"build " + b + " " + b + " -o " + path("x.mqp"), "build takes one"},
      {"build " + b, "build needs an output"},
      {"build " + b + " -o", "-o needs a value"},
      {"build " + b + " --exe ''", "--exe needs a file name"},
      {"build " + b + " --bogus -o " + path("x.mqp"), "unknown option '--bogus'"},
      {"build " + b + " -o " + b, "is an input of this run"},
      {"build " + b + " --exe -", "--exe -: a player is a program"},
      {"build " + b + " -o " + path("x") + " --exe " + path("x"), "two outputs"},
      {"build " + b + " -o " + path("x.png"), "name it " + path("x.mqp")},
      {"build " + b + " --html " + path("page.png"), "name it " + path("page.html")},
      {"builtin " + path("x.txt"), "name it " + path("x.mqp")},
      {"check", "check takes one"},
      {"check " + b + " --werror=3", "--werror"},
      {"info", "info takes one file"},
      {"info " + b + " " + b, "info takes one file"},
      {"new", "new needs one folder"},
      {"new " + path("a") + " " + path("b"), "new needs one folder"},
      {"unpack " + b, "unpack needs a file and a folder"},
      {"unpack " + b + " " + path("a") + " " + path("c"), "unpack needs a file and a folder"},
      {"unpack " + b + " " + temp_.dir().string() + " --force", "inside"},
      {"unpack " + path("missing.mqp") + " " + path("d"), "missing.mqp: cannot open"},
      {"info " + path("missing.mqp"), "missing.mqp"},
      {"--bogus", "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(refuses(c.args, c.says));
    EXPECT_EQ(temp_.entries(), 1u) << c.args << ": only b.mqp is there";
  }
}

TEST_F(ToolCommands, BuildFromAPresentationGivesTheSameFile) {
  write_bytes(path("builtin.mqp"), builtin_bytes());
  // The built-in presentation is written from memory above, so it joins the list by hand; the
  // conformance files are copied in under their own names.
  std::vector<std::string> names = {"builtin"};
  for (const char* c : k_conformance) {
    fs::copy_file(conformance_file(c), path(std::string(c) + ".mqp"));
    names.push_back(c);
  }
  for (const std::string& n : names) {
    // The output needs a name of its own, since build refuses to write over its source.
    const ToolRun r = tool("build " + path(n + ".mqp") + " -o " + path(n + ".out.mqp"));
    ASSERT_EQ(r.status, 0) << n << "\n" << r.output;
    EXPECT_EQ(read_bytes(path(n + ".out.mqp")), read_bytes(path(n + ".mqp"))) << n;
  }
}

// A player is the program, then the presentation, then 16 bytes of trailer: an 8-byte mark and the
// 8-byte offset of the presentation. With a program of 1,000 bytes and a show of 200, the player
// has 1,216 bytes, the mark is at 1,200 and the offset, 1,000, is stored at 1,208.
TEST_F(ToolCommands, AStandaloneCarriesThePresentationAndItsTrailer) {
  const fs::path marquee = fs::path(MARQUEE_TOOL_PATH).parent_path() / "marquee";
  if (!fs::exists(marquee)) GTEST_SKIP() << "this build has no marquee program (no SDL2)";
  const std::vector<uint8_t> show = read_bytes(conformance_file("wipes"));
  write_bytes(path("wipes.mqp"), show);
  ASSERT_EQ(tool("build " + path("wipes.mqp") + " --exe " + path("player")).status, 0);
  const std::vector<uint8_t> program = read_bytes(marquee);
  const std::vector<uint8_t> player = read_bytes(path("player"));
  // This has to stop the test on a mismatch: the comparisons and the trailer reads below index
  // into the player by these sizes and would run past the end of a shorter file.
  ASSERT_EQ(player.size(), program.size() + show.size() + 16);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), player.begin()));
  EXPECT_TRUE(std::equal(show.begin(), show.end(), player.begin() + program.size()));
  const std::string trailer(player.end() - 16, player.end() - 8);
  EXPECT_EQ(trailer, "MQPTRAIL");
  uint64_t offset = 0;
  // The offset is little-endian, so the loop starts at the last byte, the most significant. Bytes
  // 10 27 followed by six zeros give 0x27, then 0x2710, which is 10,000.
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | player[player.size() - 8 + i];
  EXPECT_EQ(offset, program.size());
  EXPECT_TRUE((fs::status(path("player")).permissions() & fs::perms::owner_exec) !=
              fs::perms::none);

  // A player is a source too: its presentation comes back out, and a player
  // built from a player carries only the new show.
  ASSERT_EQ(tool("build " + path("player") + " -o " + path("back.mqp")).status, 0);
  EXPECT_EQ(read_bytes(path("back.mqp")), show);
  const ToolRun info = tool("info " + path("player"));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("standalone player, its presentation at byte " +
                             std::to_string(program.size())),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("libsdl2-2.0-0"), std::string::npos) << info.output;
}

TEST_F(ToolCommands, CheckExitCodesAndWerror) {
  write_bytes(path("b.mqp"), builtin_bytes());
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::decode_presentation(builtin_bytes(), *data, error));
  // Row 170 still encodes and decodes but draws a warning, which makes w.mqp the case between a
  // good file and a broken one. The message counts the byte from 0 (10103) and the column from 1
  // (10104).
  data->scroll_band.band_row = 170;
  write_bytes(path("w.mqp"), marquee::encode_presentation(*data));
  std::vector<uint8_t> broken = builtin_bytes();
  // Cuts the presentation off well before its end; the band_row field alone lies at byte 10103.
  broken.resize(1000);
  write_bytes(path("broken.mqp"), broken);
  // The same w.mqp passes with 0 and fails with 2 under --werror, while its message is still
  // labelled a warning.
  const struct {
    std::string args;
    int status;
    std::string says;  // "" for no output at all
  } cases[] = {
      {"check " + path("b.mqp"), 0, ""},
      {"check " + path("w.mqp"), 0,
       path("w.mqp") + ":1:10104: warning: ScrollBand.band_row (byte 10103) is 170"},
      {"check --werror " + path("w.mqp"), 2, "warning: ScrollBand.band_row"},
      {"check " + path("broken.mqp"), 2, path("broken.mqp") + ": error: "},
      {"check " + path("missing.mqp"), 2, path("missing.mqp") + ": error: cannot open"},
      {"build " + path("w.mqp") + " --werror -o " + path("out.mqp"), 2, "band_row"},
      {"build " + path("broken.mqp") + " -o " + path("out.mqp"), 2, "error"},
  };
  for (const auto& c : cases) {
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    // Silence needs its own comparison, because searching for an empty string succeeds in any
    // output.
    if (c.says.empty())
      EXPECT_EQ(r.output, "") << c.args;
    else
      EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
  // Both build cases name out.mqp, so one look after the loop covers them.
  EXPECT_FALSE(fs::exists(path("out.mqp"))) << "a refused build writes nothing";
}

TEST_F(ToolCommands, InfoSaysWhatThePresentationHolds) {
  const ToolRun words = tool("info " + conformance_file("tune_and_music").string());
  ASSERT_EQ(words.status, 0) << words.output;
  const ToolRun json = tool("info --json " + conformance_file("tune_and_music").string());
  ASSERT_EQ(json.status, 0) << json.output;
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(
      marquee::decode_presentation(read_bytes(conformance_file("tune_and_music")), *data, error));
  // The expected count comes from decoding the same file, so the test follows the conformance file
  // if its tune changes.
  const std::string notes = std::to_string(data->tune.note_count());
  EXPECT_NE(words.output.find("tune:               " + notes + " notes"), std::string::npos)
      << words.output;
  EXPECT_NE(json.output.find("\"tune\": {\"notes\": " + notes), std::string::npos) << json.output;
  EXPECT_EQ(json.output.front(), '{');
  // tool() puts the program in front of the first command only, so the second one after && spells
  // out its path. It runs only if builtin succeeded in writing b.mqp.
  const ToolRun builtin =
      tool("builtin " + path("b.mqp") + " && " MARQUEE_TOOL_PATH " info " + path("b.mqp"));
  for (const char* says :
       {"start-up effect:    fade_text_palette (1)", "opening transition: fade_in (9)",
        "slot 0: entries 9..11, rotating down, speed 0", "columns 4 to 315, still",
        "up to [END], \"        Welcome", "closing line:       \"Thanks"})
    EXPECT_NE(builtin.output.find(says), std::string::npos) << says << "\n" << builtin.output;

  // A show folder is built first and described as what it builds.
  fs::create_directories(path("myshow"));
  // The temporary stream closes at the end of this statement, so show.toml is complete before info
  // reads the folder. It sets no columns, yet 4 to 315 are expected below.
  std::ofstream(path("myshow/show.toml")) << "[band]\nrow = 100\nmotion = \"up\"\n";
  const ToolRun folder = tool("info " + path("myshow"));
  EXPECT_EQ(folder.status, 0) << folder.output;
  EXPECT_NE(folder.output.find(path("myshow") + ": show folder"), std::string::npos)
      << folder.output;
  EXPECT_NE(folder.output.find("row 100 (moves between 95 and 96), columns 4 to 315, up"),
            std::string::npos)
      << folder.output;
}

TEST_F(ToolCommands, HtmlWithoutTheWebPlayerSaysHowToGetIt) {
  write_bytes(path("b.mqp"), builtin_bytes());
  const ToolRun r =
      tool("build " + path("b.mqp") + " -o " + path("out.mqp") + " --html " + path("show.html"));
  // Success means the page could be made, which leaves the failure path nothing to test.
  if (r.status == 0) GTEST_SKIP() << "this build embeds the web player";
  // A missing web player exits with 1, unlike the usage errors and refused presentations, which
  // exit with 2.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("emscripten"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("show.html")));
  EXPECT_FALSE(fs::exists(path("out.mqp"))) << "an output that cannot be made stops them all";
}

}  // namespace
