// The authoring tools must find the [END] where the show's own reader finds
// it, or a script would be cut short or run on: the scan is checked against
// the reader on scripts made to trip it.
#include "authoring/text/script_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "core/show.h"
#include "hw/machine.h"
#include "scroll/font.h"
#include "scroll/script.h"

namespace marquee::authoring {
namespace {

// Where the show's reader, from the start of the script, reads the "]" of
// the end mark; nullopt when it reads past the end of the area first (the
// show would go on at byte 0; the scripts here are far shorter than the
// area, so an end read before that is read without going round).
std::optional<std::size_t> end_the_show_reaches(std::string_view script) {
  hw::Machine machine;
  auto data = std::make_unique<PresentationData>();
  Show show{machine, *data};
  machine.set_video_mode(hw::k_mode_graphics);
  update_font_metrics(show);
  std::memcpy(data->scroll_text.data(), script.data(), script.size());
  uint32_t reads = 0;
  while (reads < k_scroll_text_bytes) {
    ScriptReader reader{show};
    const int c = read_commands(reader, next_text_char(reader));
    reads += 2 * k_scroll_text_bytes - reader.reads_left;
    if (c == k_end_mark && reads < k_scroll_text_bytes)
      return static_cast<std::size_t>(data->read_index) + 1;
  }
  return std::nullopt;
}

std::optional<std::size_t> end_the_scan_finds(std::string_view script) {
  return scan_script(std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size())).end;
}

TEST(ScriptScan, FindsTheEndTheShowReaches) {
  const char* cases[] = {
      "plain [END]",
      "[[END] then [END]",
      "[EN[END]",
      "[E[END]",
      "[ENDx [END] x",
      "[Tf,[END]x[END]",
      "[Tf,3,[END]x[END]",
      "[Tz[END]",
      "[Tf[END]],1] [END]",
      "[Cs,1][END]x]x[END]",
      "[M[END] [END]",
      "[Q[END]",
      "no end at all",
      "[Tf,",
      "[Tg,2,1,2,3,4,5,6,7,[END]] [END]",
      "[Tg,9,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18] [END]",
  };
  for (const char* script : cases)
    EXPECT_EQ(end_the_scan_finds(script), end_the_show_reaches(script)) << script;

  // Scripts drawn from the characters that steer the reader.
  const std::string_view alphabet = "[[[]]EENDCMPTSfcsgmzd,,0129x ";
  uint32_t seed = 12345;
  for (int n = 0; n < 3000; ++n) {
    std::string script;
    for (int i = 0; i < 48; ++i) {
      seed = seed * 1103515245 + 12345;
      script += alphabet[(seed >> 16) % alphabet.size()];
    }
    if (n % 2 == 0) script += "[END]";
    ASSERT_EQ(end_the_scan_finds(script), end_the_show_reaches(script)) << script;
  }
}

}  // namespace
}  // namespace marquee::authoring
