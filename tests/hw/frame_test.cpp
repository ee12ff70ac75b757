// A frame taken from the machine: what changed since the one before, its
// blink phases, and its dump body both ways.
#include "hw/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "hw/machine.h"
#include "hw/operations.h"

namespace marquee::hw {
namespace {

// Lists the set bits in ascending order, so a failed comparison prints row or entry numbers
// instead of a long bit string.
template <size_t N>
std::vector<uint32_t> members(const std::bitset<N>& set) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < N; ++i)
    if (set.test(i)) out.push_back(i);
  return out;
}

std::vector<uint32_t> first(uint32_t n) {
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// One machine and one Frame go through all the steps, so each expectation holds only after the
// steps before it; inserting or reordering steps changes what counts as a change.
TEST(Frame, ChangesCountFromThePreviousCaptureIntoTheSameValue) {
  Machine m;
  m.set_video_mode(k_mode_graphics);
  auto frame = std::make_unique<Frame>();
  const uint8_t colour[3] = {1, 2, 3};
  const uint8_t bluer_green[3] = {0, 42, 5};  // entry 2 was 0, 42, 0
  const auto nothing = [](Machine&) {};
  // Touches row 57, column 9, and entries 9 and 2. Run a second time it writes the same values and
  // must report nothing: a change is a difference in content, not a write.
  const auto pixel_and_colour = [&](Machine& mm) {
    mm.write_video(k_graphics_window + 320 * 57 + 9, 3);
    write_dac(mm, 9, 1, colour);
    write_dac(mm, 2, 1, bluer_green);
  };
  const auto pixel_while_off = [](Machine& mm) { mm.write_video(k_graphics_window + 320 * 3, 1); };
  const auto character = [](Machine& mm) { mm.write_video(k_text_window + 2 * (80 * 3 + 5), 'x'); };
  // Byte 2 * 1999 + 1 = 3999 is the last of the 4,000 bytes of cells, so this also covers the end
  // of the last row.
  const auto attribute = [](Machine& mm) {
    mm.write_video(k_text_window + 2 * (80 * 24 + 79) + 1, 0x1E);
  };
  // Flips bits in row 3 of the glyph 'x', in plane 2, where a glyph takes 32 bytes. Only text row
  // 3 shows an 'x', yet all 25 rows are expected to be marked.
  const auto glyph_row = [](Machine& mm) { mm.vga().memory[4 * (32 * 'x' + 3) + 2] ^= 0x18; };
  struct Step {
    const char* what;
    std::function<void(Machine&)> change;
    bool everything;
    std::vector<uint32_t> rows, entries;
  };
  const Step steps[] = {
      {"the first frame", nothing, true, first(200), first(256)},
      {"nothing", nothing, false, {}, {}},
      {"a pixel and two DAC entries", pixel_and_colour, false, {57}, {2, 9}},
      {"the same pixel and colours again", pixel_and_colour, false, {}, {}},
      {"the screen off", display_off, true, first(200), first(256)},
      {"a pixel while off", pixel_while_off, false, {3}, {}},
      {"the screen on", display_on, true, first(200), first(256)},
      {"the text mode", [](Machine& mm) { mm.set_video_mode(k_mode_text); }, true, first(25),
       first(256)},
      {"a character in row 3", character, false, {3}, {}},
      {"an attribute in row 24", attribute, false, {24}, {}},
      {"a glyph row of the font", glyph_row, false, first(25), {}},  // every cell is drawn from it
  };
  uint32_t number = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(m);
    capture_frame(m, number, retrace_start(number), *frame);
    ++number;
    EXPECT_EQ(frame->everything_changed, step.everything);
    EXPECT_EQ(members(frame->changed_rows), step.rows);
    EXPECT_EQ(members(frame->changed_dac), step.entries);
  }
}

// The cursor changes phase every 8 frames and blinking characters every 16, both starting shown:
// frame 8 hides only the cursor, 16 only the characters, 24 both, and 32 begins again.
TEST(Frame, BlinkPhasesFollowTheFrameNumber) {
  struct Case {
    uint32_t number;
    bool characters, cursor;
  };
  const Case cases[] = {{0, true, true},    {7, true, true},   {8, true, false},
                        {15, true, false},  {16, false, true}, {24, false, false},
                        {31, false, false}, {32, true, true}};
  Machine m;  // the power-on text screen, cursor at row 5, column 0
  auto frame = std::make_unique<Frame>();
  for (const Case& c : cases) {
    // The time stays 0 throughout, so the phases can come only from the frame number.
    capture_frame(m, c.number, 0, *frame);
    EXPECT_EQ(frame->blink_shows_characters, c.characters) << "frame " << c.number;
    EXPECT_EQ(frame->blink_shows_cursor, c.cursor) << "frame " << c.number;
  }
  EXPECT_TRUE(frame->cursor_visible);
  EXPECT_EQ(frame->cursor_row, 5u);
  EXPECT_EQ(frame->cursor_column, 0u);
}

TEST(Frame, DumpBodyIsTheDacThenThePixelsOrTheCellsAndFontAndReadsBack) {
  for (const uint8_t mode : {k_mode_graphics, k_mode_text}) {
    SCOPED_TRACE(mode == k_mode_graphics ? "mode 13h" : "mode 03h");
    Machine m;
    m.set_video_mode(mode);
    auto& vga = m.vga();
    // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts later blocks, as byte 0
    // holds 0 and byte 256 holds 1, so data taken from a wrong offset shows.
    for (uint32_t i = 0; i < k_video_memory_bytes; ++i)
      vga.memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
    display_off(m);
    auto frame = std::make_unique<Frame>();
    capture_frame(m, 20, retrace_start(20), *frame);
    std::vector<uint8_t> body(frame_body_bytes(mode));
    // 768 is 256 DAC entries of 3 bytes, 64,000 is 320 * 200 pixels, 4,000 is 2,000 cells of 2
    // bytes, and 8,192 is 256 glyphs of 32 bytes.
    ASSERT_EQ(body.size(), mode == k_mode_graphics ? 768u + 64000 : 768u + 4000 + 8192);
    write_frame_body(*frame, body.data());
    EXPECT_TRUE(std::equal(vga.dac.begin(), vga.dac.end(), body.begin()));
    if (mode == k_mode_graphics) {
      EXPECT_TRUE(std::equal(body.begin() + 768, body.end(), vga.memory.begin()));
    } else {
      // Memory interleaves the four planes, and text cells use every second plane offset, so cell
      // c has its character at 4 * 2c and its attribute one byte on; font byte o is at 4 * o + 2.
      for (uint32_t c = 0; c < 2000; ++c) {
        ASSERT_EQ(body[768 + 2 * c], vga.memory[8 * c]) << "character " << c;
        ASSERT_EQ(body[768 + 2 * c + 1], vga.memory[8 * c + 1]) << "attribute " << c;
      }
      for (uint32_t o = 0; o < 8192; ++o)
        ASSERT_EQ(body[768 + 4000 + o], vga.memory[4 * o + 2]) << "font byte " << o;
    }

    auto back = std::make_unique<Frame>();
    // The body holds no mode, blanking, number or time, so the caller has to supply them.
    read_frame_body(mode, true, 20, retrace_start(20), body.data(), *back);
    EXPECT_EQ(back->video_mode, mode);
    EXPECT_TRUE(back->blanked);
    EXPECT_EQ(back->number, 20u);
    EXPECT_TRUE(back->dac == frame->dac);
    if (mode == k_mode_graphics) {
      EXPECT_TRUE(back->pixels == frame->pixels);
    } else {
      EXPECT_TRUE(back->cells == frame->cells);
      EXPECT_TRUE(back->font == frame->font);
    }
    EXPECT_FALSE(back->cursor_visible) << "a dump stores no cursor";
    // Worked out again from the number: frame 20 lies in the second 16-frame half, characters
    // hidden, and in the third 8-frame phase, cursor shown.
    EXPECT_FALSE(back->blink_shows_characters);
    EXPECT_TRUE(back->blink_shows_cursor);
  }
}

}  // namespace
}  // namespace marquee::hw
