// show.toml as unpack writes it reads back to the same values, and the
// folder writer never touches a person's files unless told to.
#include "authoring/unpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "authoring/manifest.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "text_support.h"

namespace {

using namespace marquee;
using namespace marquee::authoring;
namespace fs = std::filesystem;
using marquee::testing::read_text;

// Takes the built-in presentation as the base for checks on unpacking a show into a folder. Here
// its fields are set to awkward values, written as show.toml by write_manifest and read back by
// read_manifest, which must return the same numbers even where they lie outside the usual ranges.
// The remaining tests look at the written text itself, at the folders write_show_folder refuses,
// and at how differing_ranges names the bytes in which two presentation files differ.
TEST(WriteManifest, ReadsBackToTheSameValues) {
  auto d = marquee::authoring::testing::decode(builtin_presentation_file());
  d->show_settings = {200, 3, 11};
  d->cycle_slots.first[5] = 250, d->cycle_slots.last[5] = 4, d->cycle_slots.speed[5] = 130;
  d->cycle_slots.mode[5] = 9, d->cycle_slots.counter[5] = 7;
  d->scroll_band = {170, 2, 180, 12, 400, 33};
  d->scroll_state.step_pixels = 3;
  d->scroll_state.pixels_since_glyph = -20;
  d->font_state.font_code = 9;
  d->font_state.double_height = 7;
  for (int i = 0; i < 256; ++i) d->glyph_colours[i] = static_cast<uint8_t>(i);
  d->protected_colours = {277, 5, 277, 300, 277, 277, 277, 277};
  d->picture.palette[3 * 7 + 1] = 64;
  const char* line = "Say \"bye\" \\ now";
  for (int i = 0; i < 64; ++i)
    d->closing_line[i] =
        static_cast<uint8_t>((i < 15 ? line[i] : ' ') ^ marquee::k_closing_line_key);
  const FolderFiles files = {{"script.txt", ""}, {"tune.notes", ""}, {"fonts/bank0.txt", ""}};
  const std::string text = write_manifest(*d, files, false);

  Manifest m;
  Diagnostics diag;
  ASSERT_TRUE(read_manifest("show.toml", text, m, diag)) << format_diagnostics(diag) << text;
  EXPECT_EQ(m.startup_effect->value, 200);
  EXPECT_EQ(m.opening_transition->value, 3);
  EXPECT_EQ(m.closing_transition->value, 11);
  EXPECT_EQ(m.closing_line->value, "Say \"bye\" \\ now");
  ASSERT_EQ(m.cycles.size(), 2u) << "slot 0 of the built-in show and slot 5";
  const ManifestCycle& c = m.cycles[1];
  // Slots are written in rising order, so the second entry is slot 5. Its first colour, 250, lies
  // above its last, 4, and the pair must not be swapped or clamped.
  EXPECT_EQ(c.slot.value, 5);
  EXPECT_EQ(
      std::vector<int>({c.first.value, c.last.value, c.speed.value, c.mode.value, c.counter.value}),
      std::vector<int>({250, 4, 130, 9, 7}));
  EXPECT_EQ(m.band_row->value, 170);
  EXPECT_EQ(m.band_right->value, 400);
  EXPECT_EQ(m.band_motion->value, 33);
  EXPECT_EQ(m.step_pixels->value, 3);
  EXPECT_EQ(m.pixels_since_glyph->value, -20);
  EXPECT_EQ(m.font_code->value, 9);
  // Stays the number 7; writing it as true would lose the value.
  EXPECT_EQ(m.double_height->value, 7);
  ASSERT_EQ(m.glyph_colours->value.size(), 256u);
  EXPECT_EQ(m.glyph_colours->value[200], 200);
  // The four 277s at the end are left out, but those before 5 and 300 stay, because dropping them
  // would move the colours to other places in the list.
  EXPECT_EQ(m.protected_colours->value, (std::vector<uint16_t>{277, 5, 277, 300}));
  // Only the entry with a component above 63 is written as an override. Index 3 * 7 + 1 is the
  // second component of entry 7, so the 64 comes back at value[2], after the entry number and the
  // first component.
  ASSERT_EQ(m.palette_overrides.size(), 1u);
  EXPECT_EQ(m.palette_overrides[0].value[0], 7);
  EXPECT_EQ(m.palette_overrides[0].value[2], 64);
  EXPECT_FALSE(m.end_mark->value);
  EXPECT_EQ(m.tune_file->value, "tune.notes");
  EXPECT_EQ(m.fonts[0]->value, "fonts/bank0.txt");
  // A file that is not in the list passed to write_manifest gets no key.
  EXPECT_FALSE(m.fonts[1].has_value());
  EXPECT_FALSE(m.gradients.has_value());
}

TEST(WriteManifest, NamesRoutinesAndCommentsEveryKey) {
  const std::string text =
      write_manifest(*marquee::authoring::testing::decode(builtin_presentation_file()),
                     {{"script.txt", ""}}, true);
  EXPECT_NE(text.find("startup_effect = \"fade_text_palette\""), std::string::npos) << text;
  EXPECT_NE(text.find("motion = \"still\""), std::string::npos) << text;
  // The first test passes false and finds the key, so only the default is left out.
  EXPECT_EQ(text.find("end_mark"), std::string::npos) << "true is the default";
  // Every key has a comment on its line or on the line above it.
  std::istringstream lines(text);
  std::string previous;
  int keys = 0;
  // previous is set in the loop's step, so it also moves on past lines that continue skips; a
  // comment line above a key depends on that.
  for (std::string line; std::getline(lines, line); previous = line) {
    const std::size_t eq = line.find(" = ");
    // Passes over comment lines that contain an equals sign and indented lines, which are not keys
    // of their own.
    if (eq == std::string::npos || line[0] == '#' || line[0] == ' ') continue;
    ++keys;
    EXPECT_TRUE(line.find(" # ") != std::string::npos || previous.rfind("#", 0) == 0)
        << "no comment for: " << line;
  }
  // Without a lower bound the loop would pass even if it recognised no key at all.
  EXPECT_GE(keys, 20) << text;
}

TEST(WriteShowFolder, RefusesAFolderThatHoldsFilesAndLeavesItAsItWas) {
  marquee::testing::TempDir temp("unpack");
  const fs::path dir = temp.dir() / "mine";
  fs::create_directories(dir / ".git");
  std::ofstream(dir / "notes.txt") << "my notes";
  std::ofstream(dir / ".git" / "HEAD") << "ref: refs/heads/main";
  std::ofstream(temp.dir() / "file") << "x";
  const struct {
    std::string target;
    bool replace;
    FolderWrite result;
    const char* says;
  } cases[] = {
      {dir.string(), false, FolderWrite::refused, "not empty"},
      {dir.string(), true, FolderWrite::refused, "is not a show folder (it has no show.toml)"},
      {dir.string() + "/.", true, FolderWrite::refused, "not '.'"},
      {dir.string() + "/.git/..", true, FolderWrite::refused, "not '..'"},
      {"/", true, FolderWrite::refused, "a name of its own"},
      {(temp.dir() / "file").string(), true, FolderWrite::failed, "is not a folder"},
      {(temp.dir() / "no" / "such" / "parent").string(), false, FolderWrite::failed,
       "does not exist"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> dropped;
    std::string error;
    EXPECT_EQ(write_show_folder(c.target, {{"show.toml", ""}}, c.replace,
                                builtin_presentation_file(), dropped, error),
              c.result)
        << c.target;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.target << ": " << error;
  }
  EXPECT_EQ(temp.entries(), 2u) << "no temporary folder left beside it";
  std::ifstream in(dir / "notes.txt");
  std::string notes;
  std::getline(in, notes);
  EXPECT_EQ(notes, "my notes");
  EXPECT_TRUE(fs::exists(dir / ".git" / "HEAD"));
}

TEST(WriteShowFolder, ReplacesAShowFolderWholeWhenAsked) {
  marquee::testing::TempDir temp("replace");
  const fs::path dir = temp.dir() / "show";
  fs::create_directories(dir / "fonts");
  std::ofstream(dir / "show.toml") << "[band]\nrow = 3\n";
  std::ofstream(dir / "old.txt") << "old";
  auto data = marquee::authoring::testing::decode(builtin_presentation_file());
  FolderFiles files;
  std::string error;
  ASSERT_TRUE(show_folder_files(*data, files, error)) << error;
  std::vector<std::string> dropped;
  EXPECT_EQ(
      write_show_folder(dir.string(), files, false, builtin_presentation_file(), dropped, error),
      FolderWrite::refused);
  EXPECT_NE(error.find("--force"), std::string::npos) << error;
  ASSERT_EQ(
      write_show_folder(dir.string(), files, true, builtin_presentation_file(), dropped, error),
      FolderWrite::written)
      << error;
  EXPECT_FALSE(fs::exists(dir / "old.txt"));
  for (const auto& [name, content] : files) EXPECT_EQ(read_text(dir / name), content) << name;
  EXPECT_EQ(temp.entries(), 1u) << "neither the temporary nor the old folder is left";
}

TEST(DifferingRanges, NameTheRecordAndTheBytes) {
  std::vector<uint8_t> a(builtin_presentation_file().begin(), builtin_presentation_file().end());
  std::vector<uint8_t> b = a;
  // Neighbouring bytes are joined into one range with both ends included: 10398 + 900 = 11298, up
  // to 11299. A single byte is still written as a range, with the same number twice.
  b[10398 + 900] ^= 1;
  b[10398 + 901] ^= 1;
  b[104950] ^= 1;
  b[17] ^= 1;  // the CRC-32, which follows from the rest
  const std::vector<std::string> r = differing_ranges(a, b);
  // Three places were changed, but the checksum is not reported.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], "ScrollText, bytes 11298..11299");
  EXPECT_EQ(r[1], "ClosingLine, bytes 104950..104950");
  EXPECT_TRUE(differing_ranges(a, a).empty());
}

}  // namespace
