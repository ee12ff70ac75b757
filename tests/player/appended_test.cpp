// Finding a presentation appended to the player.
#include "player/appended.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using namespace marquee;
using namespace marquee::player;
namespace fs = std::filesystem;

// Builds the 16 bytes that end a standalone player: the 8 magic bytes, then the offset with its
// lowest byte first. An offset of 5000 (1388h) gives 88h, 13h and six zero bytes.
std::vector<uint8_t> trailer(uint64_t offset) {
  std::vector<uint8_t> t(k_trailer_magic, k_trailer_magic + 8);
  for (int i = 0; i < 8; ++i) t.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  return t;
}

class AppendedPresentation : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto mqp = builtin_presentation_file();
    mqp_.assign(mqp.begin(), mqp.end());
  }

  // Writes the parts back to back over any earlier file at path_, so one test can load many files
  // in turn. data_ is not reset between loads. The stream is closed before loading, so that no
  // bytes are still waiting in its buffer.
  Appended load(const std::vector<std::vector<uint8_t>>& parts) {
    std::ofstream out(path_, std::ios::binary);
    for (const auto& p : parts)
      out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    out.close();
    error_.clear();
    return load_appended_presentation(path_, *data_, error_);
  }

  // Must stay above path_, whose initializer calls temp_.path(); members are initialized in the
  // order they are declared.
  marquee::testing::TempDir temp_{"appended"};
  const std::string path_ = temp_.path("player");
  std::vector<uint8_t> mqp_;
  std::unique_ptr<PresentationData> data_ = std::make_unique<PresentationData>();
  std::string error_;
};

TEST_F(AppendedPresentation, IsFoundThroughItsTrailer) {
  const std::vector<uint8_t> program(5000, 0x90);
  // Dirties the first pixel beforehand, so the comparison with a separate fresh decode also covers
  // a data_ that was not untouched when the load began.
  data_->picture.pixels[0] = 0x55;
  EXPECT_EQ(load({program, mqp_, trailer(program.size())}), Appended::loaded) << error_;
  std::unique_ptr<PresentationData> builtin = std::make_unique<PresentationData>();
  std::string e;
  ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *builtin, e));
  EXPECT_EQ(data_->picture.pixels, builtin->picture.pixels);
  EXPECT_EQ(data_->closing_line, builtin->closing_line);
}

TEST_F(AppendedPresentation, ANamedShowIsFoundWithItsNames) {
  // A show with a title is a version-2 file, longer than one without.
  auto named = std::make_unique<PresentationData>();
  std::string e;
  ASSERT_TRUE(decode_presentation(mqp_, *named, e));
  const std::string title(600, 't'), author(423, 'a');  // the largest record there is
  ASSERT_TRUE(set_metadata(named->metadata, title, author));
  const std::vector<uint8_t> file = encode_presentation(*named);
  ASSERT_EQ(file.size(), k_presentation_max_file_bytes);
  const std::vector<uint8_t> program(5000, 0x90);
  EXPECT_EQ(load({program, file, trailer(program.size())}), Appended::loaded) << error_;
  EXPECT_EQ(data_->metadata.title(), title);
  EXPECT_EQ(data_->metadata.author(), author);
  // The built-in show after it clears the names: nothing of the last one stays.
  EXPECT_EQ(load({program, mqp_, trailer(program.size())}), Appended::loaded) << error_;
  EXPECT_TRUE(data_->metadata.empty());
}

// The result is none, not invalid, for a file with no magic, an empty file, the magic without its
// 8 offset bytes, and a path that does not exist.
TEST_F(AppendedPresentation, WithoutATrailerThereIsNone) {
  EXPECT_EQ(load({std::vector<uint8_t>(5000, 0x90)}), Appended::none);
  EXPECT_EQ(load({}), Appended::none);
  EXPECT_EQ(load({std::vector<uint8_t>(k_trailer_magic, k_trailer_magic + 8)}), Appended::none);
  EXPECT_EQ(load_appended_presentation(path_ + ".missing", *data_, error_), Appended::none);
}

TEST_F(AppendedPresentation, ABadOneIsRefusedWithItsReason) {
  const std::vector<uint8_t> program(5000, 0x90);
  std::vector<uint8_t> damaged = mqp_;
  damaged[5000] ^= 1;
  struct Case {
    std::vector<std::vector<uint8_t>> parts;
    const char* reason;
  };
  const Case cases[] = {
      {{program, mqp_, trailer(program.size() + mqp_.size())}, "points at offset"},
      {{program, mqp_, trailer(~uint64_t{0})}, "points at offset"},
      {{program, mqp_, trailer(program.size() + 1)}, "not a presentation file"},
      {{program, mqp_, trailer(0)}, "not a presentation file"},
      {{program, damaged, trailer(program.size())}, "CRC-32"},
      {{program, std::vector<uint8_t>(mqp_.begin(), mqp_.end() - 10), trailer(program.size())},
       "wrong size"},
      // A trailer asking for a megabyte is refused without reading it.
      {{std::vector<uint8_t>(1 << 20, 0), trailer(0)}, "more than the 106040"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.parts), Appended::invalid) << c.reason;
    EXPECT_NE(error_.find(c.reason), std::string::npos) << error_;
    EXPECT_NE(error_.find(path_), std::string::npos) << error_;
  }
}

TEST(FindAppended, SaysWhereTheTrailerPutsThePresentation) {
  const uint64_t most = k_presentation_max_file_bytes;
  struct Case {
    uint64_t file_bytes;
    std::vector<uint8_t> tail;
    Trailer want;
    uint64_t offset, length;
  };
  std::vector<uint8_t> wrong_magic = trailer(100);
  wrong_magic[0] = 'm';
  std::vector<uint8_t> short_tail = trailer(0);
  short_tail.pop_back();
  const Case cases[] = {
      {1000, trailer(100), Trailer::found, 100, 884},
      {1000, trailer(983), Trailer::found, 983, 1},
      {1000, trailer(984), Trailer::past_end, 984, 0},
      {1000, trailer(~uint64_t{0}), Trailer::past_end, ~uint64_t{0}, 0},
      {most + 16 + 5, trailer(5), Trailer::found, 5, most},
      {most + 16 + 5, trailer(4), Trailer::too_large, 4, most + 1},
      {1000, wrong_magic, Trailer::none, 0, 0},
      {1000, short_tail, Trailer::none, 0, 0},
      {15, trailer(0), Trailer::none, 0, 0},
  };
  for (const Case& c : cases) {
    const AppendedPlace got = find_appended(c.file_bytes, c.tail);
    EXPECT_EQ(got.trailer, c.want) << c.file_bytes << " bytes, offset " << c.offset;
    if (c.want == Trailer::none) continue;
    EXPECT_EQ(got.offset, c.offset) << c.file_bytes;
    EXPECT_EQ(got.length, c.length) << c.file_bytes << " bytes, offset " << c.offset;
  }
}

TEST(AppendPresentation, AddsOnePresentationAndTrailerReplacingAnyBefore) {
  const std::vector<uint8_t> program = {'E', 'L', 'F', 1, 2, 3};
  const std::vector<uint8_t> first = {10, 11, 12}, second = {20, 21};
  std::vector<uint8_t> player = program;
  append_presentation(player, first);
  std::vector<uint8_t> want = program;
  want.insert(want.end(), first.begin(), first.end());
  const std::vector<uint8_t> t = trailer(program.size());
  want.insert(want.end(), t.begin(), t.end());
  EXPECT_EQ(player, want);
  const AppendedPlace place = find_appended(player.size(), std::span(player).last(k_trailer_bytes));
  EXPECT_EQ(place.trailer, Trailer::found);
  EXPECT_EQ(place.offset, program.size());
  EXPECT_EQ(place.length, first.size());
  // A player built again from a player carries the new presentation only.
  append_presentation(player, second);
  want = program;
  want.insert(want.end(), second.begin(), second.end());
  want.insert(want.end(), t.begin(), t.end());
  EXPECT_EQ(player, want);
  // A trailer that points past itself cuts nothing off.
  std::vector<uint8_t> damaged = program;
  const std::vector<uint8_t> bad = trailer(~uint64_t{0});
  damaged.insert(damaged.end(), bad.begin(), bad.end());
  const std::vector<uint8_t> kept = damaged;
  const size_t before = damaged.size();
  append_presentation(damaged, first);
  EXPECT_EQ(std::vector<uint8_t>(damaged.begin(), damaged.begin() + before), kept);
  EXPECT_EQ(find_appended(damaged.size(), std::span(damaged).last(k_trailer_bytes)).offset, before);
}

// A directory and a character device both count as having no presentation, without an error.
TEST_F(AppendedPresentation, OnlyARegularFileIsRead) {
  EXPECT_EQ(load_appended_presentation(temp_.dir().string(), *data_, error_), Appended::none);
  EXPECT_EQ(load_appended_presentation("/dev/null", *data_, error_), Appended::none);
}

TEST(StandalonePlayer, ADamagedOneNamesItsOwnFile) {
  // The player is built beside marquee-tool.
  const fs::path player = fs::path(MARQUEE_TOOL_PATH).parent_path() / "marquee";
  if (!fs::exists(player)) GTEST_SKIP() << "no player built (no SDL2)";
  marquee::testing::TempDir temp("standalone");
  const std::string copy = temp.path("my-show");
  fs::copy_file(player, copy);
  {
    // Append mode keeps the player's own bytes and puts the trailer last. The block closes the
    // file before it is run, since Linux refuses to execute a file that is still open for writing.
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    const std::vector<uint8_t> t = trailer(~uint64_t{0});
    out.write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
  }
  const marquee::testing::ToolRun r =
      marquee::testing::run_command_line("DISPLAY= WAYLAND_DISPLAY= " + copy + " 2>&1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(copy), std::string::npos) << r.output;
  // The message must give the path the user knows, not the /proc/self link through which a program
  // can open itself.
  EXPECT_EQ(r.output.find("/proc/self"), std::string::npos) << r.output;
}

}  // namespace
