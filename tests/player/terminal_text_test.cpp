// The closing line as the terminal gets it.
#include "player/terminal_text.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "hw/frame.h"
#include "show/run_show.h"

namespace {

using namespace marquee;
using namespace marquee::player;

TEST(Cp437, CharactersBecomeTheirUtf8Symbols) {
  struct Case {
    uint8_t c;
    const char* utf8;
  };
  // Zero gives a plain space but 0xFF a no-break space, and control codes such as 0x0D give a
  // visible symbol instead of acting.
  const Case cases[] = {{'A', "A"},       {0x00, " "},      {0x01, "\u263A"}, {0x0D, "\u266A"},
                        {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"},
                        {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE3, "\u03C0"},
                        {0xF8, "\u00B0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"}};
  for (const Case& c : cases) EXPECT_EQ(cp437_to_utf8(c.c), c.utf8) << "code " << int(c.c);
}

TEST(TextRow, DropsTheBlankCellsAtItsEnd) {
  auto row = [](const std::string& chars) {
    std::vector<uint8_t> cells;
    for (char c : chars) {
      cells.push_back(static_cast<uint8_t>(c));
      // A cell is a character byte followed by an attribute byte, so three characters make six
      // bytes.
      cells.push_back(0x07);
    }
    return text_row_utf8(cells);
  };
  EXPECT_EQ(row("Hi there  "), "Hi there");
  // The explicit length 7 keeps the zero bytes in the string. The inner zero becomes a space,
  // while the trailing 0xFF, zero and space all count as blank and are dropped.
  EXPECT_EQ(row(std::string("a\0 b\xFF\0 ", 7)), "a  b");
  EXPECT_EQ(row("   "), "");
  EXPECT_EQ(row("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
}

TEST(ClosingOutput, IsTheTopRowThenTheProgramsOutputThenALineFeed) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *data, error)) << error;
  std::string line;
  // The line is stored XORed with a key, which has to come off before the conversion to UTF-8.
  for (uint8_t c : data->closing_line)
    line += cp437_to_utf8(static_cast<uint8_t>(c ^ k_closing_line_key));
  while (!line.empty() && line.back() == ' ') line.pop_back();

  // Every capture into one frame, as the player takes them.
  class Capturing : public hw::MachineObserver {
   public:
    void on_capture(hw::Machine& m, uint32_t frame, uint64_t t_units) override {
      // Each capture overwrites the same frame, so the last one taken is what remains for the
      // comparison.
      hw::capture_frame(m, frame, t_units, *last);
    }
    std::unique_ptr<hw::Frame> last = std::make_unique<hw::Frame>();
  } capturing;
  hw::Machine machine;
  machine.set_observer(&capturing);
  // run_show returns only when the show is over, so the key is queued beforehand.
  machine.push_key(0x011B);
  run_show(machine, *data);
  machine.run_final_captures();
  ASSERT_TRUE(machine.ended());
  EXPECT_EQ(closing_terminal_output(*capturing.last, machine.standard_output()), line + "\r\n");
}

}  // namespace
