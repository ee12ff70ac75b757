// The page's player against the headless host: stopped at capture N, with
// the same keys, it holds the same frame and the same speaker log; its
// canvas image is the frame spread by the one scaling rule; keys map from
// the browser's key codes.
#include "host/web/web_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const web::SourceRect& band = bands[i];
    EXPECT_FALSE(band.empty());
    EXPECT_LE(band.x1, run.width);
    EXPECT_LE(band.y1, run.height);
    EXPECT_TRUE(band.x0 >= dirty.x0 && band.x1 <= dirty.x1 && band.y0 >= dirty.y0 &&
                band.y1 <= dirty.y1);
    if (i == 0) continue;
    EXPECT_GE(band.y0, bands[i - 1].y0) << "bands out of order";
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_TRUE(band.x0 >= bands[j].x1 || band.x1 <= bands[j].x0 || band.y0 >= bands[j].y1 ||
                  band.y1 <= bands[j].y0)
          << "bands " << j << " and " << i << " overlap";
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

// The studio's preview: one player, one show after another. Where a
// quiet run first yields, its frame is the headless run's at that capture,
// whatever the player ran before.
struct QuietRun {
  web::WebPlayer player;
  uint32_t first_yield = 0;
  uint32_t yields = 0;
  uint32_t stop_after = 1;
  std::vector<uint8_t> first_body;  // the frame at the first yield
};
QuietRun* g_quiet = nullptr;

void note_yield_and_stop() {
  QuietRun& run = *g_quiet;
  if (run.yields++ == 0) {
    run.first_yield = run.player.frame_number();
    const auto body = run.player.frame_body();
    run.first_body.assign(body.begin(), body.end());
    // What the canvas gets is the whole frame, none of the frames passed.
    web::SourceRect dirty;
    expect_image_is_the_frame(run.player, run.player.draw(640, 480, dirty), 640, 480);
  }
  if (run.yields >= run.stop_after) run.player.request_stop();
}

std::vector<uint8_t> headless_body(const std::vector<uint8_t>& file, uint32_t frames) {
  PresentationData data;
  std::string error;
  EXPECT_TRUE(decode_presentation(file, data, error)) << error;
  LastFrame last;
  headless::HeadlessOptions options;
  options.frames = frames;
  options.consumers = {&last};
  headless::run_headless(data, options);
  EXPECT_EQ(last.number, frames);
  return last.body;
}

TEST(WebPlayer, QuietRunsYieldFirstAtTheFrameAskedForWithTheHeadlessFrame) {
  struct Case {
    const char* before;  // the show the player ran first, to capture 250
    const char* show;
    uint32_t frame;
    bool main_loop;
  };
  const Case cases[] = {
      {nullptr, "builtin", 500, false},
      {"tune_and_music.mqp", "builtin", 1, true},  // the start-up moves the main loop past 1
      {"builtin", "tune_and_music.mqp", 900, true},
      {"builtin", "builtin", 40, false},  // before the main loop, kept there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.show) + " to " + std::to_string(c.frame));
    QuietRun run;
    g_quiet = &run;
    std::string error;
    if (c.before != nullptr) {
      ASSERT_TRUE(run.player.load(load(c.before), error)) << error;
      run.player.set_yield(note_yield_and_stop);
      run.stop_after = 250;
      run.player.run();
      ASSERT_EQ(run.player.state(), web::RunState::stopped);
      // A run that is suspended cannot be replaced; a stopped one can.
      run.yields = 0;
      run.stop_after = 1;
    }
    const std::vector<uint8_t> file = load(c.show);
    ASSERT_TRUE(c.before ? run.player.replace(file, error) : run.player.load(file, error)) << error;
    run.player.set_yield(note_yield_and_stop);
    run.player.run_quietly_to(c.frame, c.main_loop);
    run.player.run();
    g_quiet = nullptr;
    ASSERT_EQ(run.yields, 1u);
    uint32_t want = c.frame;
    if (c.main_loop) {
      ASSERT_GT(run.player.main_loop_frame(), 0u);
      want = std::max(c.frame, run.player.main_loop_frame());
    } else if (c.frame < 100) {
      EXPECT_EQ(run.player.main_loop_frame(), 0u) << "the main loop cannot run this early";
    }
    EXPECT_EQ(run.first_yield, want);
    EXPECT_TRUE(run.first_body == headless_body(file, want))
        << "frame " << want << " differs from the headless run's";
    // The sound of the frames passed is dropped: what is left starts near now.
    EXPECT_LT(run.player.take_samples(1 << 20).size(), 2000u);
  }
}

TEST(WebPlayer, ReplacingWhileSuspendedIsRefusedAndKeepsTheShow) {
  QuietRun run;
  g_quiet = &run;
  std::string error;
  ASSERT_TRUE(run.player.load(builtin_presentation_file(), error)) << error;
  // A yield that tries to replace the show under the running machine.
  run.player.set_yield(+[] {
    std::string why;
    EXPECT_FALSE(g_quiet->player.replace(builtin_presentation_file(), why));
    EXPECT_FALSE(why.empty());
    g_quiet->player.request_stop();
  });
  run.player.run();
  g_quiet = nullptr;
  EXPECT_EQ(run.player.state(), web::RunState::stopped);
  const std::vector<uint8_t> garbage(100, 0x5A);
  EXPECT_FALSE(run.player.replace(garbage, error));
  EXPECT_FALSE(error.empty());
}

// The notes (the divisors sounded, each run of one divisor once) of a
// speaker log.
std::vector<uint16_t> notes_of(const std::string& log) {
  std::vector<uint16_t> notes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    uint64_t t = 0;
    unsigned gate = 0, divisor = 0;
    fields >> t >> gate >> divisor;
    if (gate == 3 && (notes.empty() || notes.back() != divisor))
      notes.push_back(static_cast<uint16_t>(divisor));
  }
  return notes;
}

// The tune alone plays the notes the show plays once its script turns the
// music on and leaves it on, from the first note, and at once.
TEST(WebPlayer, PlaysTheTuneAloneWithTheShowsNotes) {
  const std::vector<uint8_t> file = load("tune_and_music.mqp");
  PresentationData data;
  std::string error;
  ASSERT_TRUE(decode_presentation(file, data, error)) << error;
  // The conformance script turns the music off and back to the top; this
  // one only turns it on.
  const std::string script = "[M,1]" + std::string(400, '.') + "[END]";
  data.scroll_text.fill(0);
  std::copy(script.begin(), script.end(), data.scroll_text.begin());
  headless::HeadlessOptions options;
  options.frames = 3000;
  const headless::HeadlessResult show = headless::run_headless(data, options);
  const std::vector<uint16_t> show_notes =
      notes_of(headless::format_speaker_log(show.speaker_events));
  ASSERT_GT(show_notes.size(), 10u);

  QuietRun run;
  run.stop_after = 1500;
  g_quiet = &run;
  ASSERT_TRUE(run.player.load(file, error)) << error;
  run.player.set_keep_speaker_log(true);
  run.player.set_yield(note_yield_and_stop);
  run.player.run_tune();
  g_quiet = nullptr;
  EXPECT_EQ(run.player.state(), web::RunState::stopped);
  EXPECT_EQ(run.first_yield, 1u) << "the tune starts at once";
  const std::vector<uint16_t> alone_notes = notes_of(run.player.speaker_log());
  ASSERT_GT(alone_notes.size(), 10u);
  const std::size_t n = std::min(alone_notes.size(), show_notes.size());
  EXPECT_TRUE(std::equal(alone_notes.begin(), alone_notes.begin() + n, show_notes.begin()));
  // The first note sounds within the first second.
  std::istringstream log(run.player.speaker_log());
  std::string line;
  uint64_t first_on = 0;
  while (std::getline(log, line) && first_on == 0) {
    uint64_t t = 0;
    unsigned gate = 0;
    std::istringstream(line) >> t >> gate;
    if (gate == 3) first_on = t;
  }
  EXPECT_GT(first_on, 0u);
  EXPECT_LT(first_on, hw::k_units_per_second);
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
