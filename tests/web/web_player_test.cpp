// The page's player against the headless host: stopped at capture N, with
// the same keys, it holds the same frame and the same speaker log; its
// canvas image is the frame spread by the one scaling rule; keys map from
// the browser's key codes.
#include "host/web/web_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "host/headless/headless.h"
#include "host/web/key_codes.h"
#include "hw/scale.h"
#include "player/keymap.h"

namespace {

using namespace marquee;

// Keeps the dump body of the last frame.
class LastFrame : public headless::FrameConsumer {
 public:
  void on_frame(const hw::Machine&, const hw::Frame& frame) override {
    body.resize(hw::frame_body_bytes(frame.video_mode));
    hw::write_frame_body(frame, body.data());
    number = frame.number;
  }
  std::vector<uint8_t> body;
  uint32_t number = 0;
};

// What the page does in its test mode, with the yield a plain callback: a
// key for capture K is put while the run waits at K - 1, and the stop is
// asked for before capture N.
struct PageRun {
  web::WebPlayer player;
  uint32_t frames = 0;
  std::vector<uint32_t> keys;
};
PageRun* g_run = nullptr;

void test_yield() {
  PageRun& run = *g_run;
  const uint32_t next = run.player.frame_number() + 1;
  for (const uint32_t k : run.keys)
    if (k == next) run.player.put_key(hw::k_space_keystroke);
  if (next >= run.frames) run.player.request_stop();
}

std::vector<uint8_t> load(const std::string& name) {
  if (name == "builtin") {
    const auto file = builtin_presentation_file();
    return {file.begin(), file.end()};
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(files::read_whole_file(std::string(MARQUEE_SOURCE_DIR) + "/tests/conformance/" + name,
                                     bytes, error))
      << error;
  return bytes;
}

TEST(WebPlayer, StopsAtCaptureNWithTheHeadlessFrameAndSpeakerLog) {
  struct Case {
    const char* show;
    uint32_t frames;
    std::vector<uint32_t> keys;
  };
  const Case cases[] = {
      {"builtin", 1, {}},
      {"builtin", 300, {}},
      {"builtin", 700, {0}},
      {"builtin", 900, {400}},
      {"tune_and_music.mqp", 600, {}},
      {"tune_and_music.mqp", 2000, {1, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.show) + " to " + std::to_string(c.frames));
    const std::vector<uint8_t> file = load(c.show);

    LastFrame headless_frame;
    headless::HeadlessOptions options;
    options.frames = c.frames;
    options.key_frames = c.keys;
    options.consumers = {&headless_frame};
    PresentationData data;
    std::string error;
    ASSERT_TRUE(decode_presentation(file, data, error)) << error;
    const headless::HeadlessResult headless = headless::run_headless(data, options);

    PageRun run;
    run.frames = c.frames;
    run.keys = c.keys;
    g_run = &run;
    ASSERT_TRUE(run.player.load(file, error)) << error;
    run.player.set_yield(test_yield);
    run.player.set_keep_speaker_log(true);
    // What the page does before the first capture runs.
    for (const uint32_t k : c.keys) {
      if (k == 0) run.player.put_key_before_start(hw::k_space_keystroke);
      if (k == 1) run.player.put_key(hw::k_space_keystroke);
    }
    if (c.frames == 1) run.player.request_stop();
    run.player.run();
    g_run = nullptr;

    EXPECT_EQ(run.player.frame_number(), headless.last_frame);
    EXPECT_EQ(run.player.state(),
              headless.program_ended ? web::RunState::ended : web::RunState::stopped);
    const auto body = run.player.frame_body();
    EXPECT_TRUE(std::equal(body.begin(), body.end(), headless_frame.body.begin(),
                           headless_frame.body.end()))
        << "frame " << headless_frame.number << " differs";
    EXPECT_EQ(run.player.speaker_log(), headless::format_speaker_log(headless.speaker_events));
  }
}

void stop_at_once() { g_run->player.request_stop(); }

TEST(WebPlayer, DrawsTheFrameThroughTheScalingRuleAndRepaintsOnlyChanges) {
  PageRun run;
  g_run = &run;
  std::string error;
  ASSERT_TRUE(run.player.load(builtin_presentation_file(), error)) << error;
  run.player.set_yield(stop_at_once);
  run.player.run();  // capture 1: the power-on text screen
  g_run = nullptr;
  const player::FrameConverter& image = run.player.converter();
  ASSERT_EQ(image.width(), 720u);
  ASSERT_FALSE(image.indexed());
  for (const auto& [w, h] : {std::pair{800u, 600u}, {640u, 480u}, {1001u, 750u}, {720u, 400u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    web::SourceRect dirty;
    const uint8_t* rgba = run.player.draw(w, h, dirty);
    EXPECT_EQ(dirty.x0, 0u);
    EXPECT_EQ(dirty.y0, 0u);
    EXPECT_EQ(dirty.x1, w);
    EXPECT_EQ(dirty.y1, h);
    for (uint32_t y = 0; y < h; y += 7)
      for (uint32_t x = 0; x < w; x += 3) {
        const uint32_t rgb =
            image.pixels()[hw::nearest_source(y, h, 400) * 720 + hw::nearest_source(x, w, 720)];
        const uint8_t* p = rgba + (std::size_t{y} * w + x) * 4;
        ASSERT_EQ((p[0] << 16 | p[1] << 8 | p[2]), static_cast<int>(rgb))
            << "pixel " << x << "," << y;
        ASSERT_EQ(p[3], 255);
      }
    // Nothing new since: nothing to repaint.
    run.player.draw(w, h, dirty);
    EXPECT_TRUE(dirty.empty());
  }
}

// The page draws at every capture; the bands it is handed must hold every
// pixel that changed, so the image kept between draws is at each capture
// the whole frame through the scaling rule.
struct BandRun {
  web::WebPlayer player;
  uint32_t width = 0, height = 0, frames = 0;
  uint32_t partial_draws = 0, empty_draws = 0;
};
BandRun* g_bands = nullptr;

void expect_image_is_the_frame(const web::WebPlayer& player, const uint8_t* rgba, uint32_t w,
                               uint32_t h) {
  const player::FrameConverter& image = player.converter();
  const uint32_t sw = image.width(), sh = image.height();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const std::size_t at =
          std::size_t{hw::nearest_source(y, h, sh)} * sw + hw::nearest_source(x, w, sw);
      const uint32_t rgb =
          image.indexed() ? image.palette()[image.indices()[at]] : image.pixels()[at];
      const uint8_t* p = rgba + (std::size_t{y} * w + x) * 4;
      ASSERT_EQ((p[0] << 16 | p[1] << 8 | p[2] | p[3] << 24), static_cast<int>(rgb | 0xFF000000u))
          << "frame " << player.frame_number() << " pixel " << x << "," << y;
    }
}

void draw_every_capture() {
  BandRun& run = *g_bands;
  web::SourceRect dirty;
  const uint8_t* rgba = run.player.draw(run.width, run.height, dirty);
  const auto& bands = run.player.dirty_bands();
  if (bands.empty()) {
    EXPECT_TRUE(dirty.empty());
    ++run.empty_draws;
  } else if (bands.size() > 1 || bands[0].x1 - bands[0].x0 < run.width ||
             bands[0].y1 - bands[0].y0 < run.height) {
    ++run.partial_draws;
  }
  uint32_t below = 0;
  for (const web::SourceRect& band : bands) {
    EXPECT_FALSE(band.empty());
    EXPECT_GE(band.y0, below) << "bands overlap or are out of order";
    EXPECT_LE(band.x1, run.width);
    EXPECT_LE(band.y1, run.height);
    EXPECT_TRUE(band.x0 >= dirty.x0 && band.x1 <= dirty.x1 && band.y0 >= dirty.y0 &&
                band.y1 <= dirty.y1);
    below = band.y1;
  }
  const uint32_t frame = run.player.frame_number();
  if (frame % 97 == 0 || frame + 1 >= run.frames)
    expect_image_is_the_frame(run.player, rgba, run.width, run.height);
  if (frame + 1 >= run.frames) run.player.request_stop();
}

TEST(WebPlayer, RepaintsOnlyChangedBandsAndKeepsTheWholeFrame) {
  for (const auto& [w, h] : {std::pair{1001u, 750u}, {960u, 600u}, {300u, 170u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    BandRun run;
    run.width = w;
    run.height = h;
    run.frames = 700;
    g_bands = &run;
    std::string error;
    ASSERT_TRUE(run.player.load(builtin_presentation_file(), error)) << error;
    run.player.set_yield(draw_every_capture);
    run.player.run();
    g_bands = nullptr;
    EXPECT_GT(run.partial_draws, 0u);
    EXPECT_GT(run.empty_draws, 0u);
  }
}

TEST(WebKeys, BrowserKeyCodesGiveTheBiosKeystrokes) {
  struct Case {
    const char* code;
    bool shift;
    uint16_t keystroke;  // 0: none
  };
  const Case cases[] = {
      {"KeyA", false, 0x1E61},   {"KeyZ", true, 0x2C5A},
      {"Digit1", false, 0x0231}, {"Digit0", true, 0x0B29},
      {"Space", false, 0x3920},  {"Enter", false, 0x1C0D},
      {"Escape", false, 0x011B}, {"F1", false, 0x3B00},
      {"F10", false, 0x4400},    {"ArrowUp", false, 0x4800},
      {"Numpad5", false, 0},     {"F11", false, 0},
      {"F13", false, 0},         {"Key", false, 0},
      {"ShiftLeft", false, 0},   {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::optional<uint16_t> word;
    if (const auto usage = web::hid_usage_of_code(c.code)) {
      player::KeyModifiers mods;
      mods.shift = c.shift;
      word = player::bios_keystroke(*usage, mods);
    }
    EXPECT_EQ(word.value_or(0), c.keystroke);
  }
}

}  // namespace
