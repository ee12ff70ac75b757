// What the commands take in, as a person gives it: render's repeatable
// options, a show folder or its show.toml wherever a source goes, the web
// page that build --html writes, and the parse-only mode that the docs'
// test checks command lines with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::read_text;
using marquee::testing::refuses;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class Sources : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }
  // A show folder as 'new' makes it, and the presentation it builds into.
  void make_show() {
    ASSERT_EQ(tool("new " + path("myshow")).status, 0);
    const ToolRun b = tool("build " + path("myshow") + " -o " + path("myshow.mqp"));
    ASSERT_EQ(b.status, 0) << b.output;
  }
  // The dump of render SOURCE ARGS, or "" when it failed.
  std::string dump_of(const std::string& source, const std::string& args) {
    const std::string out = path("run.dump");
    fs::remove(out);
    const ToolRun r = tool("render " + source + " -q " + args + " --dump " + out);
    EXPECT_EQ(r.status, 0) << source << " " << args << "\n" << r.output;
    return r.status == 0 ? read_text(out) : std::string();
  }
  TempDir temp_{"sources"};
};

// Each --key-at is a key of its own whatever their order: the show ends at
// the first one in time, as with that key alone.
TEST_F(Sources, KeyAtAndScreenshotRepeat) {
  const std::string first = dump_of("", "--frames 200 --key-at 100");
  const std::string later = dump_of("", "--frames 200 --key-at 150");
  ASSERT_FALSE(first.empty());
  // Compared whole, as the dumps are too big to print.
  ASSERT_TRUE(first != later) << "the key's frame makes no difference to the run";
  EXPECT_TRUE(dump_of("", "--frames 200 --key-at 100 --key-at 150") == first);
  EXPECT_TRUE(dump_of("", "--frames 200 --key-at 150 --key-at 100") == first);

  const ToolRun r = tool("render -q --frames 60 --screenshot 10 " + path("a.png") +
                         " --screenshot 60 " + path("b.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::is_regular_file(path("a.png")) && fs::is_regular_file(path("b.png")));
  EXPECT_TRUE(read_text(path("a.png")) != read_text(path("b.png")));
}

TEST_F(Sources, RenderTakesAShowFolderOrItsManifestAsBuildMakesIt) {
  make_show();
  const std::string built = dump_of(path("myshow.mqp"), "--frames 120");
  ASSERT_FALSE(built.empty());
  EXPECT_TRUE(dump_of(path("myshow"), "--frames 120") == built);
  EXPECT_TRUE(dump_of(path("myshow/show.toml"), "--frames 120") == built);
  // A standalone player, where this build has the marquee program to make one.
  if (tool("build " + path("myshow") + " --exe " + path("player")).status == 0) {
    EXPECT_TRUE(dump_of(path("player"), "--frames 120") == built);
  }
  // A folder with an error says where it is and renders nothing.
  write_text(path("myshow/show.toml"), "[show]\nstartup_effect = \"no_such_effect\"\n");
  EXPECT_TRUE(
      refuses("render " + path("myshow") + " --frames 5 --dump " + path("d"), "show.toml:2:"));
  EXPECT_FALSE(fs::exists(path("d")));
}

// An output in the place of a file the show is made from would destroy it.
TEST_F(Sources, RenderRefusesToWriteOverTheShowsFiles) {
  make_show();
  fs::rename(path("myshow/script.txt"), path("myshow/words.txt"));
  std::string manifest = read_text(path("myshow/show.toml"));
  const std::size_t named = manifest.find("script = \"script.txt\"");
  ASSERT_NE(named, std::string::npos);
  manifest.replace(named, 21, "script = \"words.txt\"");
  write_text(path("myshow/show.toml"), manifest);
  const char* const inputs[] = {"show.toml", "words.txt", "picture.png", "tune.notes",
                                "fonts/bank0.txt"};
  for (const char* input : inputs) {
    const std::string file = path("myshow/" + std::string(input));
    const std::string before = read_text(file);
    ASSERT_FALSE(before.empty()) << input;
    for (const char* option : {"--dump", "--wav", "--stdout"}) {
      EXPECT_TRUE(refuses("render " + path("myshow") + " --frames 5 " + option + " " + file,
                          "is an input of this run"))
          << option << " " << input;
      EXPECT_EQ(read_text(file), before) << option << " " << input;
    }
  }
  // Beside them, in the folder, is a place like any other.
  EXPECT_FALSE(dump_of(path("myshow"), "--frames 5 --gif " + path("myshow/preview.gif")).empty());
}

TEST_F(Sources, CheckAndInfoTakeAShowsManifest) {
  make_show();
  for (const char* command : {"check", "info", "info --json"}) {
    const std::string c(command);
    const std::string verb = c.substr(0, c.find(' '));
    const std::string rest = c.size() > verb.size() ? c.substr(verb.size()) : "";
    const ToolRun folder = tool(verb + " " + path("myshow") + rest);
    ToolRun manifest = tool(verb + " " + path("myshow/show.toml") + rest);
    EXPECT_EQ(folder.status, 0) << command << "\n" << folder.output;
    EXPECT_EQ(manifest.status, 0) << command << "\n" << manifest.output;
    // The source is named as given.
    const std::string given = path("myshow/show.toml");
    for (std::size_t at; (at = manifest.output.find(given)) != std::string::npos;)
      manifest.output.replace(at, given.size(), path("myshow"));
    EXPECT_EQ(manifest.output, folder.output) << command;
  }
  // Any other file of the folder is no show.
  EXPECT_TRUE(refuses("check " + path("myshow/script.txt"), "script.txt"));
  // build of the manifest, with no output named, writes the folder's
  // presentation beside the folder as build of the folder does.
  const ToolRun built = tool("build -q " + path("myshow/show.toml"));
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_EQ(built.output, "");
  EXPECT_TRUE(fs::is_regular_file(path("myshow.mqp")));
}

// A page is one file: info gives its size and what the show holds, and
// render, check and build take it as the presentation it carries.
TEST_F(Sources, AWebPageIsASourceAndInfoDescribesIt) {
  make_show();
  const std::string page = path("myshow.html");
  const ToolRun b = tool("build " + path("myshow") + " --html " + page);
  if (b.status == 1 && b.output.find("without the web player") != std::string::npos)
    GTEST_SKIP() << "this build has no web player";
  ASSERT_EQ(b.status, 0) << b.output;

  const ToolRun of_page = tool("info " + page);
  const ToolRun of_file = tool("info " + path("myshow.mqp"));
  ASSERT_EQ(of_page.status, 0) << of_page.output;
  const std::string size = std::to_string(fs::file_size(page));
  std::string grouped;
  for (std::size_t i = 0; i < size.size(); ++i)
    grouped += (i > 0 && (size.size() - i) % 3 == 0 ? "," : "") + size.substr(i, 1);
  const std::string first_line = of_page.output.substr(0, of_page.output.find('\n'));
  EXPECT_EQ(first_line, page + ": Marquee web page, " + grouped + " bytes");
  EXPECT_EQ(of_page.output.substr(of_page.output.find('\n')),
            of_file.output.substr(of_file.output.find('\n')));
  const ToolRun json = tool("info " + page + " --json");
  EXPECT_NE(json.output.find("\"file_bytes\": " + size + ","), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"kind\": \"web page\""), std::string::npos) << json.output;

  EXPECT_EQ(tool("check " + page).status, 0);
  EXPECT_TRUE(dump_of(page, "--frames 30") == dump_of(path("myshow.mqp"), "--frames 30"));
  const ToolRun back = tool("build " + page + " -o " + path("back.mqp"));
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_TRUE(read_text(path("back.mqp")) == read_text(path("myshow.mqp")));

  // A page whose presentation is cut short is damaged, said by name.
  std::string text = read_text(page);
  const std::size_t show = text.find("id=\"marquee-show\"");
  ASSERT_NE(show, std::string::npos);
  const std::size_t begin = text.find('>', show) + 1;
  text.erase(begin + 100, text.find("</script>", begin) - begin - 100);
  write_text(path("cut.html"), text);
  EXPECT_TRUE(refuses("info " + path("cut.html"), "cut.html: the page's presentation is damaged"));
  EXPECT_TRUE(refuses("render " + path("cut.html") + " --frames 5", "cut.html"));
  // Another program's page is said to be one.
  write_text(path("other.html"), "<!DOCTYPE html>\n<p>hello</p>\n");
  EXPECT_TRUE(refuses("info " + path("other.html"), "not a page that 'marquee-tool build --html'"));
}

TEST_F(Sources, ParseOnlyParsesNamesTheOptionsAndRunsNothing) {
  const std::string parse_only = "MARQUEE_PARSE_ONLY=1 " + std::string(MARQUEE_TOOL_PATH);
  const ToolRun r = run_command_line(
      parse_only + " render --frames 5 --key-at 1 --key-at 2 --dump " + path("d") + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(path("d"))) << "a parse-only run wrote its output";
  EXPECT_EQ(r.output.rfind("{\"command\": \"render\", \"options\": [\"--frames\", \"--key-at\"", 0),
            0u)
      << r.output;
  const ToolRun fonts = run_command_line(parse_only + " fonts 2>&1");
  EXPECT_NE(fonts.output.find("\"commands\": [\"export\", \"specimen\"]"), std::string::npos)
      << fonts.output;
  for (const char* bad : {"render --frames", "render --bogus", "play a b --watch=1"}) {
    const ToolRun b = run_command_line(parse_only + " " + bad + " 2>&1");
    EXPECT_EQ(b.status, 2) << bad << "\n" << b.output;
  }
}

}  // namespace
