// play --watch as an author uses it, under a virtual X display: a save made
// as editors make it (a temporary renamed over the file) starts the new
// show in the same window, whether the source is a show folder or a
// presentation file; a save that does not build prints its diagnostics and
// the show that was playing goes on to its own closing line.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "player/scaler.h"
#include "player_rig.h"
#include "support/read_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marquee::PresentationData;
using marquee::testing::Clock;
using marquee::testing::find_program;
using marquee::testing::Player;
using marquee::testing::read_text;
using marquee::testing::run;

// The picture's most used palette entry above the band that no cycle slot
// moves, so that a colour given to it shows over much of the picture.
int steady_entry(const PresentationData& data) {
  std::array<int, 256> uses{};
  for (int i = 0; i < 320 * 90; ++i) ++uses[data.picture.pixels[size_t(i)]];
  const auto& slots = data.cycle_slots;
  for (int s = 0; s < marquee::CycleSlotTable::k_slots; ++s)
    if (slots.mode[size_t(s)] != 2)
      for (int e = slots.first[size_t(s)]; e <= slots.last[size_t(s)]; ++e) uses[size_t(e)] = 0;
  int best = 0;
  for (int e = 1; e < 256; ++e)
    if (uses[size_t(e)] > uses[size_t(best)]) best = e;
  return best;
}

class Watch : public Player {
 protected:
  // Writes show.toml as an editor saves it: a temporary, renamed over it.
  void save_manifest(const std::string& text) {
    const fs::path temporary = show_ / ".show.toml.swp";
    std::ofstream(temporary) << text;
    fs::rename(temporary, show_ / "show.toml");
  }

  // The folder built by marquee-tool into file (written through a
  // temporary and renamed, as build writes), and what it holds.
  std::unique_ptr<PresentationData> build(const fs::path& file) {
    int status = 0;
    run({MARQUEE_TOOL_PATH, "build", show_.string(), "-o", file.string()}, {}, dir_, 20s, &status);
    EXPECT_EQ(status, 0) << read_text(dir_ / "cmd.err");
    auto data = std::make_unique<PresentationData>();
    std::string error;
    EXPECT_TRUE(marquee::files::read_presentation_file(file.string(), *data, error)) << error;
    return data;
  }

  // Of a grid of the picture's pixels of palette entry `entry`, how many
  // show that entry's colour in data, out of how many sampled.
  std::pair<int, int> entry_matches(const std::string& screen, const PresentationData& data,
                                    int entry) {
    const marquee::player::Rect r = marquee::player::fit_image(w_, h_, 320, 200);
    const uint8_t* rgb = &data.picture.palette[3 * size_t(entry)];
    int matched = 0, sampled = 0;
    for (int sy = 0; sy < 90; sy += 2)
      for (int sx = 1; sx < 320; sx += 3) {
        if (data.picture.pixels[size_t(320 * sy + sx)] != entry) continue;
        const int x = x_ + r.x + int((sx + 0.5) * r.w / 320);
        const int y = y_ + r.y + int((sy + 0.5) * r.h / 200);
        if (screen.size() != 1280u * 1024 * 3 || x < 0 || x >= 1280 || y < 0 || y >= 1024) continue;
        const auto* seen = reinterpret_cast<const uint8_t*>(&screen[3 * (size_t(y) * 1280 + x)]);
        ++sampled;
        matched += seen[0] == marquee::hw::dac_to_8bit(rgb[0]) &&
                   seen[1] == marquee::hw::dac_to_8bit(rgb[1]) &&
                   seen[2] == marquee::hw::dac_to_8bit(rgb[2]);
      }
    return {matched, sampled};
  }

  // Waits until the window shows data's picture in data's colours: seven
  // in ten of all sampled pixels, and of those of `entry` when one is given.
  ::testing::AssertionResult shows(const PresentationData& data, const char* shot, int entry = -1) {
    std::pair<int, int> all{0, 0}, of_entry{0, 0};
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end && player_proc_->running()) {
      const std::string screen = screenshot(shot);
      all = picture_matches(screen, x_, y_, w_, h_, &data);
      if (entry >= 0) of_entry = entry_matches(screen, data, entry);
      const bool entry_ok =
          entry < 0 || (of_entry.second >= 20 && of_entry.first * 10 >= of_entry.second * 7);
      if (all.second > 1000 && all.first * 10 >= all.second * 7 && entry_ok)
        return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(200ms);
    }
    return ::testing::AssertionFailure()
           << all.first << " of " << all.second << " sampled pixels in the expected colours, "
           << of_entry.first << " of " << of_entry.second << " of entry " << entry
           << "; screenshot " << (dir_ / shot) << " (1280x1024 RGB); the player said:\n"
           << read_text(dir_ / "player.err");
  }

  bool open_window(const std::string& source) {
    start_player({MARQUEE_TOOL_PATH, "play", source, "--watch"});
    const std::string title = "Marquee - " + fs::path(source).filename().string();
    title_ = title;
    return window_geometry(title, id_, x_, y_, w_, h_);
  }

  void press_a_key() {
    run({find_program("xdotool"), "mousemove", std::to_string(x_ + w_ / 2),
         std::to_string(y_ + h_ / 2)},
        env(), dir_);
    run({find_program("xdotool"), "key", "space"}, env(), dir_);
  }

  // Any key ends the show: exit 0 and the closing line of data.
  void end_with_closing_line_of(const PresentationData& data) {
    press_a_key();
    expect_closing_line_of(data);
  }

  void expect_closing_line_of(const PresentationData& data) {
    EXPECT_EQ(player_proc_->wait_for(10s), 0) << read_text(dir_ / "player.err");
    EXPECT_EQ(read_text(dir_ / "player.out"), expected_closing_line(&data));
  }

  fs::path show_ = dir_ / "show";
  std::string title_;
  int id_ = 0, x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

TEST_F(Watch, ASaveStartsTheNewShowInTheSameWindow) {
  struct Case {
    const char* source;
    bool presentation_file;  // play the built file rather than the folder
  };
  for (const Case c : {Case{"a show folder", false}, Case{"a presentation file", true}}) {
    SCOPED_TRACE(c.source);
    if (!start_display()) GTEST_SKIP() << reason_;
    fs::remove_all(show_);
    fs::create_directory(show_);
    save_manifest("[show]\nclosing_line = \"The first version\"\n");
    const fs::path mqp = dir_ / "show.mqp";
    const auto first = build(mqp);
    ASSERT_TRUE(open_window(c.presentation_file ? mqp.string() : show_.string()))
        << read_text(dir_ / "player.err");
    ASSERT_TRUE(shows(*first, "first.rgb"));

    // The second version paints a colour of the picture magenta.
    const int entry = steady_entry(*first);
    save_manifest("[show]\nclosing_line = \"Saved by rename\"\n[picture]\npalette_overrides = [[" +
                  std::to_string(entry) + ", 63, 0, 63]]\n");
    const auto second = build(c.presentation_file ? mqp : dir_ / "second.mqp");
    ASSERT_NE(first->picture.palette, second->picture.palette);
    EXPECT_TRUE(shows(*second, "second.rgb", entry));
    const std::string source = c.presentation_file ? mqp.string() : show_.string();
    EXPECT_NE(read_text(dir_ / "player.err")
                  .find("marquee-tool: " + source + ": rebuilt, playing from the start\n"),
              std::string::npos)
        << read_text(dir_ / "player.err");
    int id = 0, x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(window_geometry(title_, id, x, y, w, h));
    EXPECT_EQ(id, id_) << "the new show came in another window";
    end_with_closing_line_of(*second);
    player_proc_.reset();
    xvfb_.reset();
  }
}

TEST_F(Watch, ABrokenSavePrintsItsDiagnosticsAndTheLastGoodShowGoesOn) {
  if (!start_display()) GTEST_SKIP() << reason_;
  fs::create_directory(show_);
  save_manifest("[show]\nclosing_line = \"The good one\"\n");
  const auto good = build(dir_ / "good.mqp");
  ASSERT_TRUE(open_window(show_.string())) << read_text(dir_ / "player.err");
  ASSERT_TRUE(shows(*good, "good.rgb"));

  save_manifest("[show]\nclosing_line = 7\n");
  const std::string diagnostic = "show.toml:2:16: error:";
  std::string said;
  for (const auto end = Clock::now() + 10s;
       Clock::now() < end && said.find("last good show") == std::string::npos;
       std::this_thread::sleep_for(50ms))
    said = read_text(dir_ / "player.err");
  EXPECT_NE(said.find(diagnostic), std::string::npos) << said;
  EXPECT_NE(said.find("does not build; the last good show goes on"), std::string::npos) << said;
  ASSERT_TRUE(player_proc_->running());
  EXPECT_TRUE(shows(*good, "after-broken.rgb"));
  end_with_closing_line_of(*good);
}

// Once a key has ended the show its closing transition runs to the end: a
// save during it does not start the show again.
TEST_F(Watch, ASaveAfterTheEndingKeyLeavesTheEndingAsItIs) {
  if (!start_display()) GTEST_SKIP() << reason_;
  fs::create_directory(show_);
  save_manifest("[show]\nclosing_line = \"Ended by the key\"\n");
  const auto ended = build(dir_ / "ended.mqp");
  ASSERT_TRUE(open_window(show_.string())) << read_text(dir_ / "player.err");
  ASSERT_TRUE(shows(*ended, "before-key.rgb"));
  // Past the opening, whose last frames already show the picture: a key
  // pressed in it would wait in the buffer for the show's main loop.
  std::this_thread::sleep_for(1s);
  press_a_key();
  // Well inside the closing fade-out's 0.9 s.
  std::this_thread::sleep_for(300ms);
  save_manifest("[show]\nclosing_line = \"Saved too late\"\n");
  expect_closing_line_of(*ended);
}

// A key that waits in the keyboard buffer, the show held in a long delay
// that reads none, has not ended the show yet: a save then still starts
// the new one.
TEST_F(Watch, AKeyWaitingThroughALongDelayLeavesSavesToBeTaken) {
  if (!start_display()) GTEST_SKIP() << reason_;
  fs::create_directory(show_);
  // The script's first command stops the show for some 20 s.
  std::ofstream(show_ / "held.txt") << "[Sw,2000]Held[END]";
  std::ofstream(show_ / "plain.txt") << "Plain[END]";
  save_manifest("[show]\nclosing_line = \"Held\"\n[scroll]\nscript = \"held.txt\"\n");
  const auto held = build(dir_ / "held.mqp");
  ASSERT_TRUE(open_window(show_.string())) << read_text(dir_ / "player.err");
  ASSERT_TRUE(shows(*held, "held.rgb"));
  // Past the opening, into the delay.
  std::this_thread::sleep_for(1s);
  press_a_key();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(player_proc_->running()) << "the show read the key through its delay";

  const int entry = steady_entry(*held);
  save_manifest(
      "[show]\nclosing_line = \"Taken\"\n[scroll]\nscript = \"plain.txt\"\n"
      "[picture]\npalette_overrides = [[" +
      std::to_string(entry) + ", 63, 0, 63]]\n");
  const auto taken = build(dir_ / "taken.mqp");
  EXPECT_TRUE(shows(*taken, "taken.rgb", entry));
  end_with_closing_line_of(*taken);
}

}  // namespace
