// The script reader: what a script shows, character by character, and which
// fields its commands set.
#include "scroll/script.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "rig.h"

namespace marquee::test {
namespace {

// Everything a command can change, on the machine and in the presentation.
struct Settable {
  CycleSlotTable cycle;
  ScrollBand band;
  GlyphColourTable glyph_colours{};
  uint16_t step_pixels = 0, row_words = 0;
  uint16_t top_margin = 0, glyph_rows = 0;
  uint8_t font_code = 0, double_height = 0;
  ProtectedColours protected_colours{};
  std::array<uint8_t, 40> ramp{};
  uint8_t music_on = 0;
  std::array<uint8_t, 768> dac{};
  bool screen_off = false;
  uint32_t bios_ticks = 0;
};

Settable settable(ScrollRig& rig) {
  const PresentationData& d = rig.data;
  Settable s;
  s.cycle = d.cycle_slots;
  s.band = d.scroll_band;
  s.glyph_colours = d.glyph_colours;
  s.step_pixels = d.scroll_state.step_pixels;
  s.row_words = d.scroll_state.row_words;
  s.top_margin = d.font_state.top_margin;
  s.glyph_rows = d.font_state.glyph_rows;
  s.font_code = d.font_state.font_code;
  s.double_height = d.font_state.double_height;
  s.protected_colours = d.protected_colours;
  std::copy_n(d.palette_scratch.begin(), s.ramp.size(), s.ramp.begin());
  s.music_on = d.tune_state.music_on;
  s.dac = rig.machine.vga().dac;
  s.screen_off = rig.machine.vga().screen_off();
  s.bios_ticks = rig.machine.read_tick_count();
  return s;
}

template <typename T>
void compare(std::ostringstream& out, const char* name, const T& want, const T& got) {
  if (want != got) out << "  " << name << ": expected " << +want << ", seen " << +got << "\n";
}

template <typename T, size_t N>
void compare(std::ostringstream& out, const char* name, const std::array<T, N>& want,
             const std::array<T, N>& got) {
  for (size_t i = 0; i < N; ++i) {
    if (want[i] != got[i]) {
      out << "  " << name << "[" << i << "]: expected " << +want[i] << ", seen " << +got[i] << "\n";
      return;
    }
  }
}

std::string differences(const Settable& w, const Settable& g) {
  std::ostringstream out;
  compare(out, "cycle first", w.cycle.first, g.cycle.first);
  compare(out, "cycle last", w.cycle.last, g.cycle.last);
  compare(out, "cycle speed", w.cycle.speed, g.cycle.speed);
  compare(out, "cycle mode", w.cycle.mode, g.cycle.mode);
  compare(out, "cycle counter", w.cycle.counter, g.cycle.counter);
  compare(out, "band_row", w.band.band_row, g.band.band_row);
  compare(out, "band_top", w.band.band_top, g.band.band_top);
  compare(out, "band_bottom", w.band.band_bottom, g.band.band_bottom);
  compare(out, "band_left", w.band.band_left, g.band.band_left);
  compare(out, "band_right", w.band.band_right, g.band.band_right);
  compare(out, "band_motion", w.band.band_motion, g.band.band_motion);
  compare(out, "glyph colour", w.glyph_colours, g.glyph_colours);
  compare(out, "step_pixels", w.step_pixels, g.step_pixels);
  compare(out, "row_words", w.row_words, g.row_words);
  compare(out, "top_margin", w.top_margin, g.top_margin);
  compare(out, "glyph_rows", w.glyph_rows, g.glyph_rows);
  compare(out, "font_code", w.font_code, g.font_code);
  compare(out, "double_height", w.double_height, g.double_height);
  compare(out, "protected colour", w.protected_colours, g.protected_colours);
  compare(out, "ramp", w.ramp, g.ramp);
  compare(out, "music_on", w.music_on, g.music_on);
  compare(out, "DAC byte", w.dac, g.dac);
  compare(out, "screen off", w.screen_off, g.screen_off);
  compare(out, "BIOS ticks", w.bios_ticks, g.bios_ticks);
  return out.str();
}

void set_font(Settable& s, uint8_t code, uint16_t rows, uint16_t margin) {
  s.font_code = code;
  s.glyph_rows = rows;
  s.top_margin = margin;
}

struct SyntaxCase {
  const char* script;
  // The characters shown, one reader call each; '$' is the end mark.
  const char* shown;
  // The start values, changed as the script's commands should leave them.
  void (*expect)(Settable&);
};

void nothing(Settable&) {}

const SyntaxCase k_syntax_cases[] = {
    {"[[A[[", "[A[", nothing},
    {"[END]", "$$$", nothing},
    {"AB[END]", "AB$AB$A", nothing},
    // Commands at the start run again on each pass: Tc,5 after the end.
    {"[Tc,5]A[Tc,6]B[END]", "AB$A", [](Settable& s) { s.glyph_colours.fill(5); }},
    // Unknown sub-letter: "[", group and sub-letter dropped.
    {"[Tz,5]A", ",5]A", nothing},
    {"[TF,5]A", ",5]A", nothing},
    // Unknown group letter: only the "[" is dropped.
    {"[Qx,1]A", "Qx,1]A", nothing},
    {"[tf,1]A", "tf,1]A", nothing},
    // "[E" not followed by "ND]": the first differing character is shown,
    // even a "[", which then opens no command.
    {"[EN!A", "!A", nothing},
    {"[E!A", "!A", nothing},
    {"[END!A", "!A", nothing},
    {"[EN[Tf,0]", "[Tf,0]", nothing},
    // Missing separator: the 2 is skipped, the argument starts with "]" and
    // runs to the next ","; the closing read takes the C.
    {"[Tf2]AB,CDE", "DE", [](Settable& s) { set_font(s, 0, 8, 12); }},
    // Too many arguments: the 4 is the closing read, the "]" is shown.
    {"[Tf,0][Tf,3,4]A", "]A", nothing},
    {"[Tc,9,1,2]A", ",2]A", [](Settable& s) { s.glyph_colours.fill(9); }},
    // Too few arguments: the speed starts with the "]" and runs on to ",".
    {"[Cs,1]AB,CD", "D", [](Settable& s) { s.cycle.speed[1] = 0; }},
    {"[M,1][M1]A,BC", "C", nothing},
    // Argument values.
    {"[Tf, 2]A", "A", [](Settable& s) { set_font(s, 0, 8, 12); }},
    {"[Tf,07]A", "A", [](Settable& s) { s.font_code = 7; }},
    {"[Tf,7x]A", "A", [](Settable& s) { s.font_code = 7; }},
    {"[Tf,257]A", "A", [](Settable& s) { set_font(s, 1, 14, 9); }},
    // Longer than four characters: the first four are kept.
    {"[Tl,12345]A", "A", [](Settable& s) { s.band.band_left = 1234; }},
    {"[Tl,00042]A", "A", [](Settable& s) { s.band.band_left = 4; }},
    {"[Tl,123x5]A", "A", [](Settable& s) { s.band.band_left = 123; }},
    {"[Tl,99999999999]A", "A", [](Settable& s) { s.band.band_left = 9999; }},
    // Speeds.
    {"[Ts,0]A", "A", [](Settable& s) { s.step_pixels = 2, s.row_words = 163; }},
    {"[Ts,1]A", "A", [](Settable& s) { s.step_pixels = 4, s.row_words = 162; }},
    {"[Ts,2]A", "A", [](Settable& s) { s.step_pixels = 8, s.row_words = 160; }},
    {"[Ts,3]A", "A", [](Settable& s) { s.step_pixels = 8, s.row_words = 160; }},
    {"[Ts,9]A", "A", [](Settable& s) { s.step_pixels = 8, s.row_words = 160; }},
    // Motion: 3 toggles between up (1) and down (0).
    {"[Tw,4][Tw,3]A", "A", [](Settable& s) { s.band.band_motion = 1; }},
    {"[Tw,4][Tw,3][Tw,3]A", "A", [](Settable& s) { s.band.band_motion = 0; }},
    {"[Tw,2]A", "A", [](Settable& s) { s.band.band_motion = 2; }},
    {"[Tw,0][Tw,259]A", "A", [](Settable& s) { s.band.band_motion = 1; }},
    // Blanking takes the low 8 bits.
    {"[Sb,256]A", "A", [](Settable& s) { s.screen_off = true; }},
    {"[Sb,0][Sb,1]A", "A", nothing},
    // Back to back: both run in the one call that returns the A.
    {"[Tc,5][Tf,0]AB", "A",
     [](Settable& s) {
       s.glyph_colours.fill(5);
       set_font(s, 0, 8, 12);
     }},
    // A margin survives until the next Tf, Td or Ts.
    {"[Tv,3][Tf,2]A", "A", [](Settable& s) { s.font_code = 2; }},
    {"[Tf,0][Tv,3]A", "A", [](Settable& s) { set_font(s, 0, 8, 3); }},
    {"[Td,1]A", "A", [](Settable& s) { s.double_height = 1, s.glyph_rows = 32, s.top_margin = 0; }},
    // Every other command once.
    {"[Cc,2,10,20,1,3]A", "A",
     [](Settable& s) {
       s.cycle.first[2] = 10, s.cycle.last[2] = 20, s.cycle.mode[2] = 1, s.cycle.speed[2] = 3;
     }},
    {"[Cd,3,1][Cf,3,5][Cl,3,6]A", "A",
     [](Settable& s) { s.cycle.mode[3] = 1, s.cycle.first[3] = 5, s.cycle.last[3] = 6; }},
    {"[M,1]A", "A", [](Settable& s) { s.music_on = 1; }},
    {"[Pc,7,63,0,32]A", "A", [](Settable& s) { s.dac[21] = 63, s.dac[22] = 0, s.dac[23] = 32; }},
    {"[Pr,7,2]A", "A",
     [](Settable& s) {
       for (int i = 21; i < 27; ++i) s.dac[i] = static_cast<uint8_t>((5 * i + 1) % 64);
     }},
    {"[Tl,10][Tr,300][Tt,20][Tb,80]A", "A",
     [](Settable& s) {
       s.band.band_left = 10, s.band.band_right = 300, s.band.band_top = 20,
       s.band.band_bottom = 80;
     }},
    {"[Tm,1,2,3,4,5,6,7,8]A", "A",
     [](Settable& s) { s.protected_colours = {8, 7, 6, 5, 4, 3, 2, 1}; }},
    {"[Ti,2,100]A", "A",
     [](Settable& s) {
       for (int i = 0; i <= 8; ++i) s.ramp[i] = static_cast<uint8_t>(100 + i);
       for (int i = 0; i < 256; ++i) s.glyph_colours[i] = static_cast<uint8_t>(100 + i % 8);
     }},
    // (10 + 6) * 182 / 1000 = 2 tick changes.
    {"[Sw,10]A", "A", [](Settable& s) { s.bios_ticks = 2; }},
};

TEST(ScriptSyntax, ShowsTheCharactersAndSetsTheFields) {
  for (const SyntaxCase& c : k_syntax_cases) {
    SCOPED_TRACE(std::string("script \"") + c.script + "\"");
    auto rig = make_rig();
    Settable want = settable(*rig);
    c.expect(want);
    rig->set_script(c.script);
    EXPECT_EQ(rig->shown(std::string_view(c.shown).size()), c.shown);
    const std::string diff = differences(want, settable(*rig));
    EXPECT_TRUE(diff.empty()) << "fields after the characters shown:\n" << diff;
  }
}

TEST(ScriptSyntax, EndMarkStartsReadingAgainAtByteZero) {
  auto rig = make_rig();
  rig->set_script("AB[END]");
  rig->shown(2);
  EXPECT_EQ(rig->data.read_index, 1);
  EXPECT_EQ(rig->next_shown(), k_end_symbol);
  EXPECT_EQ(rig->data.read_index, -1);
  EXPECT_EQ(rig->next_shown(), 'A');
  EXPECT_EQ(rig->data.read_index, 0);
}

TEST(ScriptSyntax, FindLetterNeverMatchesTheEndOfTheList) {
  EXPECT_EQ(find_letter('C', GroupLetters), 0);
  EXPECT_EQ(find_letter('S', GroupLetters), 4);
  EXPECT_EQ(find_letter('v', TextLetters), 12);
  EXPECT_EQ(find_letter('c', GroupLetters), -1);
  EXPECT_EQ(find_letter(0, GroupLetters), -1);
  EXPECT_EQ(find_letter(0, ScreenLetters), -1);
}

// ---- scripts that break the limits ------------------------------------------

TEST(ScriptLimits, WithoutAnEndMarkReadingGoesOnAtByteZero) {
  auto rig = make_rig();
  std::string text(k_scroll_text_bytes, 'b');
  text[0] = 'A';
  text[k_scroll_text_bytes - 1] = 'z';
  rig->set_script(text);
  const std::string first_pass = rig->shown(k_scroll_text_bytes);
  EXPECT_EQ(first_pass.front(), 'A');
  EXPECT_EQ(first_pass.back(), 'z');
  EXPECT_EQ(rig->next_shown(), 'A') << "the byte after byte 6,999";
  EXPECT_EQ(rig->data.read_index, 0);
}

TEST(ScriptLimits, ACommandAcrossTheEndOfTheAreaReadsOnFromByteZero) {
  auto rig = make_rig();
  std::string text(k_scroll_text_bytes, 'x');
  text.replace(0, 2, "]A");
  text.replace(k_scroll_text_bytes - 5, 5, "[Tl,9");
  rig->set_script(text);
  rig->data.read_index = static_cast<int16_t>(k_scroll_text_bytes - 6);
  // The "]" at byte 0 ends the argument and is read again as the closing
  // bracket.
  EXPECT_EQ(rig->next_shown(), 'A');
  EXPECT_EQ(rig->data.read_index, 1);
  EXPECT_EQ(rig->data.scroll_band.band_left, 9);
}

// A pass that reads the whole area twice over without a character to show
// stops and acts as an end mark.
TEST(ScriptLimits, APassWithNothingToShowEndsAsAnEndMark) {
  struct Case {
    const char* name;
    std::string script;
    uint16_t band_left;  // what the commands left
  };
  std::string back_to_back;
  while (back_to_back.size() + 10 < k_scroll_text_bytes) back_to_back += "[Tl,7]";
  back_to_back += "[M,1][M,1]";
  const Case cases[] = {
      {"commands back to back, no [END]", back_to_back, 7},
      {"an argument with no , or ]", "[Tlx" + std::string(k_scroll_text_bytes - 4, '9'), 9999},
      {"a Tm whose arguments never end", "[Tmx" + std::string(k_scroll_text_bytes - 4, 'q'), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.script.size(), k_scroll_text_bytes) << "the script fills the area";
    auto rig = make_rig();
    rig->set_script(c.script);
    ScriptReader reader{rig->show};
    EXPECT_EQ(read_commands(reader, next_text_char(reader)), k_end_mark);
    EXPECT_TRUE(reader.exhausted());
    EXPECT_EQ(rig->data.scroll_band.band_left, c.band_left);
    // The next pass starts over at byte 0, the way scroll_step leaves it.
    rig->data.read_index = -1;
    EXPECT_EQ(rig->next_shown(), k_end_symbol);
  }
}

}  // namespace
}  // namespace marquee::test
