// docs/diagnostics.md is the list of diagnostics: every example in it,
// run through marquee-tool check, prints exactly the line shown under it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/builtin_presentation.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Turns each titled example of the document into one run of the check command and compares
// everything it prints with the block shown under the example. A reader first collects the
// examples into a list; the test then writes each source into a fresh folder, as a show.toml or as
// a patched copy of the built-in presentation, and runs the command from inside that folder, so
// the expected lines can hold relative names. The expected exit status is taken from the
// diagnostic text itself.
struct Example {
  std::string title;
  std::string kind;  // "toml" or "mqp"
  std::string source;
  std::string diagnostic;
};

std::vector<Example> read_examples() {
  std::ifstream in(fs::path(MARQUEE_SOURCE_DIR) / "docs" / "diagnostics.md");
  std::vector<Example> examples;
  std::string line, block, body;
  for (bool in_block = false; std::getline(in, line);) {
    // A heading counts only outside a block, so a "## " comment inside a toml source stays part of
    // that source.
    if (!in_block && line.rfind("## ", 0) == 0) {
      examples.push_back({line.substr(3), "", "", ""});
    } else if (!in_block && line.rfind("```", 0) == 0) {
      in_block = true;
      block = line.substr(3);
      body.clear();
    } else if (in_block && line == "```") {
      in_block = false;
      // A block before the first heading belongs to no example, and back() needs a list that is
      // not empty.
      if (examples.empty()) continue;
      if (block == "diagnostic")
        examples.back().diagnostic = body;
      else
        examples.back().kind = block, examples.back().source = body;
    } else if (in_block) {
      body += line + "\n";
    }
  }
  return examples;
}

// The built-in presentation with "offset = byte byte ..." lines applied and
// its CRC-32 made to match again.
std::string patched_presentation(const std::string& patch) {
  const auto b = marquee::builtin_presentation_file();
  std::string file(b.begin(), b.end());
  std::istringstream lines(patch);
  bool header_changed = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::size_t offset = 0;
    std::string eq;
    words >> offset >> eq;
    header_changed = header_changed || offset < 20;
    // Successive values go to successive bytes: "40 = 1 2" sets byte 40 to 1 and byte 41 to 2. A
    // patch that runs past the end of the file throws from at().
    for (unsigned v = 0; words >> v; ++offset) file.at(offset) = static_cast<char>(v);
  }
  // The checksum sits in bytes 16..19, low byte first, and covers everything from byte 20. A patch
  // line that starts below 20 keeps it from being recomputed, so an example can show a header that
  // does not match.
  if (!header_changed) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + 20),
                            static_cast<uInt>(file.size() - 20));
    for (int i = 0; i < 4; ++i) file[16 + i] = static_cast<char>(crc >> (8 * i));
  }
  return file;
}

TEST(DiagnosticsDoc, EveryExamplePrintsItsDiagnostic) {
  const std::vector<Example> examples = read_examples();
  ASSERT_GT(examples.size(), 30u) << "docs/diagnostics.md has lost its examples";
  for (const Example& e : examples) {
    ASSERT_FALSE(e.kind.empty() || e.diagnostic.empty()) << e.title << ": example or line missing";
    marquee::testing::TempDir temp("diagnostics");
    std::string source = "myshow";
    if (e.kind == "toml") {
      fs::create_directories(temp.dir() / "myshow");
      std::ofstream(temp.dir() / "myshow" / "show.toml", std::ios::binary) << e.source;
    } else {
      ASSERT_EQ(e.kind, "mqp") << e.title;
      source = "show.mqp";
      std::ofstream(temp.dir() / source, std::ios::binary) << patched_presentation(e.source);
    }
    const marquee::testing::ToolRun r = marquee::testing::run_command_line(
        "cd " + temp.dir().string() + " && " MARQUEE_TOOL_PATH " check " + source + " 2>&1");
    EXPECT_EQ(r.output, e.diagnostic) << e.title;
    // One error in the expected text is enough for exit status 2; warnings alone leave it at 0.
    const bool error = e.diagnostic.find(": error: ") != std::string::npos;
    EXPECT_EQ(r.status, error ? 2 : 0) << e.title;
  }
}

}  // namespace
