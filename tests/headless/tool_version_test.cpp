// marquee-tool --version.
#include <gtest/gtest.h>

#include "support/tool_run.h"

namespace {

TEST(ToolVersion, NamesTheToolItsVersionTheFileFormatItReadsAndItsLicence) {
  const auto run = marquee::testing::tool("--version");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.rfind("marquee-tool " MARQUEE_VERSION " ", 0), 0u) << run.output;
  // It writes version 2 (a show with a title or an author) and reads both.
  EXPECT_NE(run.output.find("(presentation file version 2; reads versions 1 and 2)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Copyright (c) 2026 the Marquee developers"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("MIT licence"), std::string::npos) << run.output;
}

}  // namespace
