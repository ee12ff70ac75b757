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

// Sequencer memory mode 06h: chain-4 and odd/even off, each CPU byte is
// one offset of all four planes under the map mask.
void planar_pixel(Machine& m, uint32_t offset, uint8_t value) {
  m.out8(0x3C4, 0x04);
  m.out8(0x3C5, 0x06);
  m.write_video(k_graphics_window + offset, value);
  m.out8(0x3C5, 0x0E);
}

// The font as the card holds it, with one bit of glyph row 3 of 'x' flipped.
void flip_glyph_bit(Machine& m) {
  std::vector<uint8_t> font(k_font_plane_bytes);
  copy_from_font_plane(m, font.data());
  font[32 * 'x' + 3] ^= 0x10;
  copy_to_font_plane(m, font.data());
}

// The text mode's font reached with chain-4 on: every fourth byte of a
// plain block copy lands in plane 2.
void glyph_row_by_chain_4(Machine& m) {
  static constexpr RegisterPairs k_chain_4 = {0x02, 0x0F, 0x04, 0x0E, 0x05,
                                              0x00, 0x06, 0x05, 0x04, 0x00};
  load_register_pairs(m, k_chain_4);
  const uint8_t bytes[4] = {0, 0, 0x81, 0};
  m.copy_to_video(k_graphics_window + 4 * (32 * 'x' + 5), bytes, 4);
  load_register_pairs(m, TextModeAccess);
}

void rewrite_font(Machine& m) {
  std::vector<uint8_t> font(k_font_plane_bytes);
  copy_from_font_plane(m, font.data());
  copy_to_font_plane(m, font.data());
}

// Every path that writes the screen, the DAC or the font, in both modes:
// the change sets name what differs, a write of the value already there
// changes nothing, and the captures after the first compare only what the
// machine noted as written unless a mode set or a hand on the card leaves
// it nothing to go by.
TEST(Frame, ChangesCountFromThePreviousCaptureIntoTheSameValue) {
  Machine m;
  m.set_video_mode(k_mode_graphics);
  auto frame = std::make_unique<Frame>();
  const uint8_t colour[3] = {1, 2, 3};
  const uint8_t bluer_green[3] = {0, 42, 5};  // entry 2 was 0, 42, 0
  const std::vector<uint8_t> band(3 * 320 + 7, 9);
  const auto nothing = [](Machine&) {};
  const auto pixel_and_colour = [&](Machine& mm) {
    mm.write_video(k_graphics_window + 320 * 57 + 9, 3);
    write_dac(mm, 9, 1, colour);
    write_dac(mm, 2, 1, bluer_green);
  };
  const auto block = [&](Machine& mm) {
    mm.copy_to_video(k_graphics_window + 320 * 10 + 5, band.data(),
                     static_cast<uint32_t>(band.size()));
  };
  const auto block_down = [&](Machine& mm) {
    mm.copy_to_video(k_graphics_window + 320 * 150 - 3, band.data(), 6, CopyOrder::descending);
  };
  const auto entries_by_single_writes = [](Machine& mm) {
    static constexpr uint8_t k_components[] = {7, 7, 7, 8, 8, 8};  // entry 255, then 0
    mm.out8(0x3C8, 255);
    for (const uint8_t v : k_components) mm.out8(0x3C9, v);
  };
  const auto planar = [](Machine& mm) { planar_pixel(mm, 80 * 100 + 5, 6); };
  const auto past_the_screen = [](Machine& mm) { mm.write_video(k_graphics_window + 64100, 4); };
  const auto pixel_while_off = [](Machine& mm) { mm.write_video(k_graphics_window + 320 * 3, 1); };
  const auto character = [](Machine& mm) { mm.write_video(k_text_window + 2 * (80 * 3 + 5), 'x'); };
  const auto attribute = [](Machine& mm) {
    mm.write_video(k_text_window + 2 * (80 * 24 + 79) + 1, 0x1E);
  };
  const auto another_character = [](Machine& mm) {
    mm.write_video(k_text_window + 2 * (80 * 3 + 5), 'y');
  };
  const auto by_hand = [](Machine& mm) { mm.untracked_vga().memory[8 * (80 * 7 + 2)] = 'h'; };
  struct Step {
    const char* what;
    std::function<void(Machine&)> change;
    bool noted;  // the capture compares only what was noted as written
    bool everything;
    std::vector<uint32_t> rows, entries;
  };
  const Step steps[] = {
      {"the first frame", nothing, false, true, first(200), first(256)},
      {"nothing", nothing, true, false, {}, {}},
      {"a pixel and two DAC entries", pixel_and_colour, true, false, {57}, {2, 9}},
      {"the same pixel and colours again", pixel_and_colour, true, false, {}, {}},
      {"a block over rows 10 to 13", block, true, false, {10, 11, 12, 13}, {}},
      {"the same block again", block, true, false, {}, {}},
      {"a block copied downwards over rows 149 and 150", block_down, true, false, {149, 150}, {}},
      {"a pixel by planar writes", planar, true, false, {100}, {}},
      {"two entries by single port writes", entries_by_single_writes, true, false, {}, {0, 255}},
      {"a byte past the screen", past_the_screen, true, false, {}, {}},
      {"the screen off", display_off, true, true, first(200), first(256)},
      {"a pixel while off", pixel_while_off, true, false, {3}, {}},
      {"the screen on", display_on, true, true, first(200), first(256)},
      {"the text mode", [](Machine& mm) { mm.set_video_mode(k_mode_text); }, false, true, first(25),
       first(256)},
      {"a character in row 3", character, true, false, {3}, {}},
      {"an attribute in row 24", attribute, true, false, {24}, {}},
      {"the same character again", character, true, false, {}, {}},
      {"a glyph row of the font", flip_glyph_bit, true, false, first(25), {}},  // all cells use it
      {"the font again as it is", rewrite_font, true, false, {}, {}},
      {"a glyph row through chain-4", glyph_row_by_chain_4, true, false, first(25), {}},
      {"a character by hand", by_hand, false, false, {7}, {}},
      {"a character after a hand on the card", another_character, false, false, {3}, {}},
      {"nothing after a hand on the card", nothing, false, false, {}, {}},
  };
  uint32_t number = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(m);
    EXPECT_EQ(m.write_notes().tell_after(frame->taken_from_card, frame->taken_after_write),
              step.noted);
    capture_frame(m, number, retrace_start(number), *frame);
    ++number;
    EXPECT_EQ(frame->everything_changed, step.everything);
    EXPECT_EQ(members(frame->changed_rows), step.rows);
    EXPECT_EQ(members(frame->changed_dac), step.entries);
  }
}

// Row 10 of a mode 13h screen in the colour given; the rest black.
std::unique_ptr<Machine> screen_with_row_10(uint8_t colour) {
  auto m = std::make_unique<Machine>();
  m->set_video_mode(k_mode_graphics);
  const std::vector<uint8_t> row(320, colour);
  m->copy_to_video(k_graphics_window + 320 * 10, row.data(), 320);
  return m;
}

// Change sets count from what the frame holds, whoever it was taken from;
// the notes serve only a frame that holds an earlier capture of the same
// card, and the last capture is the frame's whole screen.
TEST(Frame, ChangesCountFromWhatTheFrameHoldsWhereverItCameFrom) {
  struct Case {
    const char* what;
    // Leaves in `frame` a capture of `last`, and `last` itself.
    std::function<void(Frame& frame, std::unique_ptr<Machine>& last)> run;
    bool everything;
    std::vector<uint32_t> rows;
  };
  const std::vector<uint8_t> grey(320, 8);
  const Case cases[] = {
      {"a fresh frame",
       [](Frame& f, std::unique_ptr<Machine>& last) {
         last = screen_with_row_10(5);
         capture_frame(*last, 1, 0, f);
       },
       true, first(200)},
      {"a frame that held another machine's capture",
       [&](Frame& f, std::unique_ptr<Machine>& last) {
         last = screen_with_row_10(5);
         const auto other = screen_with_row_10(0);
         // Many more writes than `last` has had.
         for (uint32_t i = 0; i < 200; ++i)
           other->copy_to_video(k_graphics_window + 320 * 100, grey.data(), 1);
         capture_frame(*other, 1, 0, f);
         capture_frame(*last, 2, 0, f);
       },
       false,
       {10, 100}},
      {"a frame that held the original of a copied machine",
       [&](Frame& f, std::unique_ptr<Machine>& last) {
         auto original = screen_with_row_10(5);
         capture_frame(*original, 1, 0, f);
         last = std::make_unique<Machine>(*original);
         original->copy_to_video(k_graphics_window + 320 * 30, grey.data(), 320);
         capture_frame(*original, 2, 0, f);
         capture_frame(*last, 3, 0, f);
       },
       false,
       {30}},
      {"a frame that held an older capture of the same machine",
       [&](Frame& f, std::unique_ptr<Machine>& last) {
         last = screen_with_row_10(5);
         auto other_frame = std::make_unique<Frame>();
         capture_frame(*last, 1, 0, f);
         last->copy_to_video(k_graphics_window + 320 * 40, grey.data(), 320);
         capture_frame(*last, 2, 0, *other_frame);
         last->copy_to_video(k_graphics_window + 320 * 41, grey.data(), 320);
         capture_frame(*last, 3, 0, *other_frame);
         capture_frame(*last, 4, 0, f);
       },
       false,
       {40, 41}},
      {"a frame read from a dump",
       [&](Frame& f, std::unique_ptr<Machine>& last) {
         last = screen_with_row_10(5);
         capture_frame(*last, 1, 0, f);
         std::vector<uint8_t> body(frame_body_bytes(k_mode_graphics));
         write_frame_body(f, body.data());
         body[768 + 320 * 60] = 1;
         read_frame_body(k_mode_graphics, false, 2, 0, body.data(), f);
         capture_frame(*last, 3, 0, f);
       },
       false,
       {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = std::make_unique<Frame>();
    std::unique_ptr<Machine> last;
    c.run(*frame, last);
    EXPECT_EQ(frame->everything_changed, c.everything);
    EXPECT_EQ(members(frame->changed_rows), c.rows);
    EXPECT_TRUE(std::equal(frame->pixels.begin(), frame->pixels.end(), last->vga().memory.begin()));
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
    auto& vga = m.untracked_vga();
    for (uint32_t i = 0; i < k_video_memory_bytes; ++i)
      vga.memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
    display_off(m);
    auto frame = std::make_unique<Frame>();
    capture_frame(m, 20, retrace_start(20), *frame);
    std::vector<uint8_t> body(frame_body_bytes(mode));
    ASSERT_EQ(body.size(), mode == k_mode_graphics ? 768u + 64000 : 768u + 4000 + 8192);
    write_frame_body(*frame, body.data());
    EXPECT_TRUE(std::equal(vga.dac.begin(), vga.dac.end(), body.begin()));
    if (mode == k_mode_graphics) {
      EXPECT_TRUE(std::equal(body.begin() + 768, body.end(), vga.memory.begin()));
    } else {
      for (uint32_t c = 0; c < 2000; ++c) {
        ASSERT_EQ(body[768 + 2 * c], vga.memory[8 * c]) << "character " << c;
        ASSERT_EQ(body[768 + 2 * c + 1], vga.memory[8 * c + 1]) << "attribute " << c;
      }
      for (uint32_t o = 0; o < 8192; ++o)
        ASSERT_EQ(body[768 + 4000 + o], vga.memory[4 * o + 2]) << "font byte " << o;
    }

    auto back = std::make_unique<Frame>();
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
    EXPECT_FALSE(back->blink_shows_characters);
    EXPECT_TRUE(back->blink_shows_cursor);
  }
}

}  // namespace
}  // namespace marquee::hw
