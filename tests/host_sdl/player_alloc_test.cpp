// The player's loop allocates nothing once the show is under way: between
// frames 100 and 200 (the picture with its scroll text, cycling and tune)
// not one call of malloc, calloc or realloc in any of its threads, with
// the sound thread fed and the window drawn through the X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "player_rig.h"
#include "support/read_bytes.h"

namespace {

using namespace std::chrono_literals;
using marquee::testing::Player;
using marquee::testing::read_text;

TEST_F(Player, AllocatesNothingFromFrame100To200) {
#ifndef MARQUEE_ALLOC_PLAYER_PATH
  GTEST_SKIP() << "the counting player is not built where a sanitizer supplies malloc";
#else
  if (!start_display()) GTEST_SKIP() << reason_;
  start_player({MARQUEE_ALLOC_PLAYER_PATH}, {"SDL_AUDIODRIVER=dummy"});
  // It stops itself with SIGTERM at frame 220, about 3 s in.
  const int status = player_proc_->wait_for(60s);
  const std::string err = read_text(dir_ / "player.err");
  ASSERT_EQ(status, 128 + SIGTERM) << err;
  EXPECT_EQ(err.find("no sound"), std::string::npos) << "the sound thread must run: " << err;
  unsigned long long all = 0, counted = 0;
  const auto at = err.find("allocations: ");
  ASSERT_NE(at, std::string::npos) << err;
  ASSERT_EQ(std::sscanf(err.c_str() + at, "allocations: %llu in all, %llu between", &all, &counted),
            2)
      << err;
  // The start allocates plenty: the count is live.
  EXPECT_GT(all, 1000u);
  EXPECT_EQ(counted, 0u) << err;
#endif
}

}  // namespace
