// The whole show on the headless host: start, main loop, exit.
#include "show/run_show.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "host/headless/headless.h"

namespace marquee {
namespace {

std::unique_ptr<PresentationData> builtin() {
  auto d = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(builtin_presentation_file(), *d, error)) << error;
  return d;
}

// A quick show: no start-up effect, picture at once, closing at once.
std::unique_ptr<PresentationData> quick_show(const char* script) {
  auto d = builtin();
  d->show_settings = {0, 0, 0};
  d->scroll_text.fill(0);
  std::memcpy(d->scroll_text.data(), script, std::strlen(script));
  return d;
}

// Records, at each capture, how far the main loop and the script have got.
class Probe : public headless::FrameConsumer {
 public:
  explicit Probe(const PresentationData& d) : data_(d) {}
  void on_frame(const hw::Machine& m, const hw::Frame& frame) override {
    frames.push_back({frame.number, frame.video_mode, data_.read_index, m.keys_buffered()});
  }
  struct Seen {
    uint32_t k;
    uint8_t mode;
    int16_t read_index;
    size_t keys;
  };
  std::vector<Seen> frames;

 private:
  const PresentationData& data_;
};

TEST(RunShow, AKeyWaitingBeforeTheMainLoopEndsItAfterOnePass) {
  auto d = quick_show("ABCDEFGH[END]");
  headless::HeadlessOptions options;
  options.key_frames = {0, 0, 0};  // three keys typed before the start
  Probe probe(*d);
  options.consumers = {&probe};
  const headless::HeadlessResult r = headless::run_headless(*d, options);
  ASSERT_TRUE(r.program_ended);
  EXPECT_EQ(r.exit_code, 0);
  // One pass of the loop reads one character: read_index 0.
  EXPECT_EQ(d->read_index, 0);
  ASSERT_EQ(r.standard_output, std::vector<uint8_t>{0x0D});
  // Exactly one keystroke was taken; the others stay for what runs next.
  EXPECT_EQ(probe.frames.back().keys, 2u);
  // The last capture is the first after the end: the text screen.
  EXPECT_EQ(probe.frames.back().mode, hw::k_mode_text);
  EXPECT_GT(hw::retrace_start(probe.frames.back().k), 0u);
}

TEST(RunShow, TheMainLoopRunsOncePerFrame) {
  // Step 4: a glyph every second frame, so the script advances one
  // character per two frames once the picture is up.
  auto d = quick_show(
      "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz[END]");
  headless::HeadlessOptions options;
  options.frames = 120;
  Probe probe(*d);
  options.consumers = {&probe};
  headless::run_headless(*d, options);
  ASSERT_EQ(probe.frames.size(), 120u);
  const int16_t at_40 = probe.frames[39].read_index, at_100 = probe.frames[99].read_index;
  EXPECT_EQ(at_100 - at_40, 30) << "60 frames, 30 glyphs";
}

TEST(RunShow, ClosingLineStandsOnTheTextScreenAfterTheExit) {
  auto d = quick_show("Hi [END]");
  const char* line = "The closing line, all sixty-four characters of it, up to the end";
  ASSERT_EQ(std::strlen(line), 64u);
  for (int i = 0; i < 64; ++i)
    d->closing_line[i] = static_cast<uint8_t>(line[i] ^ k_closing_line_key);
  class LastFrame : public headless::FrameConsumer {
   public:
    std::vector<uint8_t> body;
    uint8_t mode = 0;
    void on_frame(const hw::Machine&, const hw::Frame& frame) override {
      mode = frame.video_mode;
      body.resize(hw::frame_body_bytes(mode));
      hw::write_frame_body(frame, body.data());
    }
  } last;
  headless::HeadlessOptions options;
  options.key_frames = {10};
  options.consumers = {&last};
  const headless::HeadlessResult r = headless::run_headless(*d, options);
  ASSERT_TRUE(r.program_ended);
  ASSERT_EQ(last.mode, hw::k_mode_text);
  const uint8_t* cells = last.body.data() + 768;
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(cells[2 * i], i < 64 ? static_cast<uint8_t>(line[i]) : 0x20) << "column " << i;
    EXPECT_EQ(cells[2 * i + 1], 0x07) << "column " << i;
  }
  // Light grey on black: DAC entry 7 of the standard text palette.
  EXPECT_EQ(last.body[3 * 7], 42);
  EXPECT_EQ(last.body[3 * 7 + 1], 42);
  EXPECT_EQ(last.body[3 * 7 + 2], 42);
}

TEST(RunShow, TwoRunsGiveIdenticalFramesAndSound) {
  class Hash : public headless::FrameConsumer {
   public:
    uLong crc = crc32(0L, nullptr, 0);
    std::vector<uint8_t> body;
    void on_frame(const hw::Machine&, const hw::Frame& frame) override {
      const uint32_t k = frame.number;
      const uint64_t t = frame.t_units;
      body.resize(hw::frame_body_bytes(frame.video_mode));
      hw::write_frame_body(frame, body.data());
      crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(&k), sizeof k);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(&t), sizeof t);
    }
  };
  std::string logs[2];
  uLong crcs[2];
  for (int run = 0; run < 2; ++run) {
    auto d = builtin();
    // A tune so that the speaker log has something in it.
    d->tune.bytes[20] = 2;
    const uint8_t notes[8] = {3, 0xA0, 0xE0, 0x01, 0, 0x00, 0x60, 0x00};
    std::memcpy(d->tune.bytes.data() + 36, notes, 8);
    std::memcpy(d->scroll_text.data(), "[M,1]", 5);
    Hash hash;
    headless::HeadlessOptions options;
    options.key_frames = {300};
    options.consumers = {&hash};
    const headless::HeadlessResult r = headless::run_headless(*d, options);
    logs[run] = headless::format_speaker_log(r.speaker_events);
    crcs[run] = hash.crc;
  }
  EXPECT_EQ(crcs[0], crcs[1]);
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_GT(logs[0].size(), 20u) << "the tune played";
}

TEST(RunShow, OutOfRangeSettingsStillShowAndEnd) {
  for (const ShowSettings s :
       {ShowSettings{4, 11, 12}, ShowSettings{255, 255, 255}, ShowSettings{0, 10, 10}}) {
    auto d = quick_show("Text [END]");
    d->show_settings = s;
    const char* line = "closing";
    for (int i = 0; i < 64; ++i)
      d->closing_line[i] = static_cast<uint8_t>((i < 7 ? line[i] : ' ') ^ k_closing_line_key);
    headless::HeadlessOptions options;
    options.key_frames = {200};
    options.frames = 2000;
    const headless::HeadlessResult r = headless::run_headless(*d, options);
    EXPECT_TRUE(r.program_ended) << int{s.startup_effect} << "/" << int{s.opening_transition};
    EXPECT_EQ(d->closing_line[0], 'c') << "unscrambled exactly once";
  }
}

}  // namespace
}  // namespace marquee
