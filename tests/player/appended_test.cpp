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

  Appended load(const std::vector<std::vector<uint8_t>>& parts) {
    std::ofstream out(path_, std::ios::binary);
    for (const auto& p : parts)
      out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    out.close();
    error_.clear();
    return load_appended_presentation(path_, *data_, error_);
  }

  marquee::testing::TempDir temp_{"appended"};
  const std::string path_ = temp_.path("player");
  std::vector<uint8_t> mqp_;
  std::unique_ptr<PresentationData> data_ = std::make_unique<PresentationData>();
  std::string error_;
};

TEST_F(AppendedPresentation, IsFoundThroughItsTrailer) {
  const std::vector<uint8_t> program(5000, 0x90);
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
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    const std::vector<uint8_t> t = trailer(~uint64_t{0});
    out.write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
  }
  const marquee::testing::ToolRun r =
      marquee::testing::run_command_line("DISPLAY= WAYLAND_DISPLAY= " + copy + " 2>&1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(copy), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("/proc/self"), std::string::npos) << r.output;
}

}  // namespace
