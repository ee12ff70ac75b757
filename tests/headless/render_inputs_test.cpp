// render's input checked before it is read: a FIFO, a device or a file too
// large to be a presentation is refused by name, and a folder that is no
// show folder as such.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/read_file.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using marquee::testing::refuses;
using marquee::testing::TempDir;

TEST(RenderInputs, WhatIsNoPresentationFileIsRefusedBeforeItIsRead) {
  TempDir temp("inputs");
  fs::create_directory(temp.path("folder.mqp"));
  ASSERT_EQ(::mkfifo(temp.path("fifo.mqp").c_str(), 0600), 0);
  // Sparse: two gibibytes that take no disk, and would take the memory.
  std::ofstream(temp.path("huge.mqp")).close();
  fs::resize_file(temp.path("huge.mqp"), 2ull << 30);
  const struct {
    std::string input;
    std::string says;
  } cases[] = {
      {temp.path("folder.mqp"), "no show.toml in this folder"},
      {temp.path("fifo.mqp"), "is a FIFO"},
      {"/dev/zero", "is a device"},
      {temp.path("huge.mqp"), "nor a standalone player (it does not end with a player trailer)"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(refuses("render " + c.input + " --frames 3 --dump " + temp.path("d"), c.says));
    EXPECT_FALSE(fs::exists(temp.path("d"))) << c.input;
  }
}

}  // namespace
