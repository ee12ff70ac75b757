#include "authoring/info.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "authoring/show_names.h"
#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"
#include "hw/code_page_437.h"

namespace marquee::authoring {

namespace {

constexpr std::string_view k_end = "[END]";
constexpr double k_timer_hz = 1193180.0;
// One tick is 65536 periods of the timer clock, about 0.0549 s, which makes some 18.2 ticks a
// second.
constexpr double k_tick_seconds = 65536.0 / k_timer_hz;

// The number is printed whether or not it has a name, so an unnamed 9 reads "no such routine (9)".
std::string routine(std::optional<std::string_view> name, unsigned v) {
  return (name ? std::string(*name) : std::string("no such routine")) + " (" + std::to_string(v) +
         ")";
}

// The stored script up to [END], or the whole area when it has none.
struct ScriptSummary {
  std::size_t length = 0;
  bool has_end = false;
  std::string first_words;  // the shown text, commands left out
  // A set, so the reports list each font once and in rising order, however often the script
  // selects it.
  std::set<unsigned> fonts;
};

// Walks the script once, sorting it into plain characters, doubled brackets and bracketed
// commands. Only the first two add to the shown text, and only the Tf command adds a font.
ScriptSummary summarise_script(const PresentationData& d) {
  ScriptSummary s;
  const std::string_view text(reinterpret_cast<const char*>(d.scroll_text.data()),
                              d.scroll_text.size());
  const std::size_t end = text.find(k_end);
  s.has_end = end != std::string_view::npos;
  // The mark itself is counted: "HI[END]" gives a length of 7, though the loop below reads only
  // the first 2 bytes.
  s.length = s.has_end ? end + k_end.size() : text.size();
  // The font set before the script starts counts as used even if no command selects it. Codes
  // above 7 are counted as 7, here and for the fonts in commands.
  s.fonts.insert(std::min<unsigned>(d.font_state.font_code, 7));
  std::vector<uint8_t> shown;
  for (std::size_t i = 0; i < (s.has_end ? end : text.size()); ++i) {
    if (text[i] != '[') {
      // Only the first 60 characters are kept, but the walk goes on to the end because later
      // commands may still select fonts.
      if (shown.size() < 60) shown.push_back(static_cast<uint8_t>(text[i]));
      continue;
    }
    // "[[" stands for one shown bracket. Skipping the second one keeps it from being read as the
    // start of a command.
    if (i + 1 < text.size() && text[i + 1] == '[') {
      if (shown.size() < 60) shown.push_back('[');
      ++i;
      continue;
    }
    const std::size_t close = text.find(']', i);
    // With no closing bracket, close is npos and the count is huge; substr cuts it to the rest of
    // the text, and the loop stops after this command.
    const std::string_view command = text.substr(i + 1, close - i - 1);
    // [Tf,n]: the group letter, the sub-letter, one separator, the font.
    if (command.size() > 3 && command[0] == 'T' && command[1] == 'f') {
      unsigned font = 0;
      std::size_t k = 3;
      // Reads at most four digits, from index 3 up to 6, so the sum cannot overflow.
      for (; k < command.size() && k < 7 && command[k] >= '0' && command[k] <= '9'; ++k)
        font = font * 10 + static_cast<unsigned>(command[k] - '0');
      // k stays at 3 when no digit follows the separator, and then no font is added. Only the low
      // byte counts before the limit of 7: "[Tf,260]" gives 4, and "[Tf,12]" gives 7.
      if (k > 3) s.fonts.insert(std::min<unsigned>(font & 0xFF, 7));
    }
    if (close == std::string_view::npos) break;
    // Lands on the closing bracket, and the loop's own step moves past it.
    i = close;
  }
  s.first_words = cp437_text(shown.data(), shown.size());
  return s;
}

struct TuneSummary {
  unsigned notes = 0;
  uint64_t ticks = 0;
  double seconds = 0;
};

// Adds up the note lengths in whole ticks and converts the sum once, at the end.
TuneSummary summarise_tune(const Tune& tune) {
  TuneSummary t;
  // The stored count may exceed the notes the tune can hold, so it is limited before it is used to
  // index the bytes.
  t.notes = std::min<unsigned>(tune.note_count(), Tune::k_max_notes);
  for (unsigned i = 0; i < t.notes; ++i) {
    // Each note takes 4 bytes after the header, and its length is the 16-bit value in the last
    // two, low byte first.
    const std::size_t at = Tune::k_header_bytes + 4 * i + 2;
    const unsigned length = tune.bytes[at] | (tune.bytes[at + 1] << 8);
    // The division drops the remainder for each note before adding, so two notes of length 47 give
    // 0 ticks, not 1. A length of 96 gives 2 ticks, and 12240 or more gives 255.
    t.ticks += std::min(length / 48, 255u);
  }
  t.seconds = static_cast<double>(t.ticks) * k_tick_seconds;
  return t;
}

// The line is stored with each byte XORed with one key, so applying the same key again gives the
// plain text.
std::string closing_line(const PresentationData& d) {
  uint8_t plain[64];
  for (int i = 0; i < 64; ++i) plain[i] = d.closing_line[i] ^ k_closing_line_key;
  // Drops the spaces that pad the line to 64 bytes; a line of nothing but spaces comes out empty.
  std::size_t n = 64;
  while (n > 0 && plain[n - 1] == ' ') --n;
  return cp437_text(plain, n);
}

// A mode without a name is described as "down". The JSON report writes the mode's number instead.
std::string mode_name(uint8_t mode) {
  if (auto n = name_of(k_cycle_mode_names, mode)) return std::string(*n);
  return "down";
}

// Works like mode_name, with "up" as the word for a motion that has no name.
std::string motion_name(uint8_t motion) {
  if (auto n = name_of(k_band_motion_names, motion)) return std::string(*n);
  return "up";
}

// The show's title or author as info prints them: in quotes, or "none"
// (null in JSON) when the show has none.
std::string quoted_or_none(std::string_view s) {
  return s.empty() ? "none" : "\"" + std::string(s) + "\"";
}
std::string quoted_or_null(std::string_view s) { return s.empty() ? "null" : quoted_string(s); }

std::string seconds_text(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

}  // namespace

// The result can be longer than count, since a character outside ASCII takes several bytes in
// UTF-8.
std::string cp437_text(const uint8_t* bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    // Bytes 0x20 to 0x7E are their own code points. The rest, control codes included, go through
    // the code page table.
    hw::append_utf8(out, b >= 0x20 && b < 0x7F ? char32_t{b} : cp437_to_unicode(b));
  }
  return out;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& player_runtime_packages() {
  // The libraries marquee links (ldd), by the Debian package that holds
  // each; SDL2 brings its own display and sound back ends.
  static const std::vector<std::string> packages = {"libsdl2-2.0-0", "libx11-6",  "libxext6",
                                                    "libxrender1",   "zlib1g",    "libc6",
                                                    "libgcc-s1",     "libstdc++6"};
  return packages;
}

std::string describe_presentation(const PresentationData& d, const PresentationInfo& about) {
  const ShowSettings& s = d.show_settings;
  std::string out = about.file + ": " + about.kind;
  if (about.offset_bytes != 0)
    out += ", its presentation at byte " + std::to_string(about.offset_bytes);
  out += "\n";
  out += "  title:              " + quoted_or_none(d.metadata.title()) + "\n";
  out += "  author:             " + quoted_or_none(d.metadata.author()) + "\n";
  out += "  start-up effect:    " +
         routine(name_of(k_startup_effect_names, s.startup_effect), s.startup_effect) + "\n";
  out += "  opening transition: " +
         routine(name_of(k_transition_names, s.opening_transition), s.opening_transition) + "\n";
  out += "  closing transition: " +
         routine(name_of(k_transition_names, s.closing_transition), s.closing_transition) + "\n";
  std::string slots;
  int in_use = 0;
  for (int i = 0; i < CycleSlotTable::k_slots; ++i) {
    const CycleSlot c = d.cycle_slots.slot(i);
    if (c.mode == 2) continue;
    ++in_use;
    slots += "    slot " + std::to_string(i) + ": entries " + std::to_string(c.first) + ".." +
             std::to_string(c.last) + ", rotating " + mode_name(c.mode) + ", speed " +
             std::to_string(c.speed) + "\n";
  }
  out += "  cycle slots in use: " + std::to_string(in_use) + "\n" + slots;
  const ScrollBand& b = d.scroll_band;
  out += "  band:               row " + std::to_string(b.band_row) + " (moves between " +
         std::to_string(b.band_top) + " and " + std::to_string(b.band_bottom) + "), columns " +
         std::to_string(b.band_left) + " to " + std::to_string(b.band_right) + ", " +
         motion_name(b.band_motion) + "\n";
  const ScriptSummary script = summarise_script(d);
  std::string fonts;
  for (unsigned f : script.fonts) fonts += (fonts.empty() ? "" : ", ") + std::to_string(f);
  out += "  scroll:             " + std::to_string(d.scroll_state.step_pixels) +
         " pixels a frame, " + (d.font_state.double_height ? "double" : "single") +
         " height, fonts " + fonts + "\n";
  out += "  script:             " + std::to_string(script.length) + " bytes" +
         (script.has_end ? " up to [END]" : " (no [END]: the whole area)") + ", \"" +
         script.first_words + "\"\n";
  const TuneSummary tune = summarise_tune(d.tune);
  out += "  tune:               " + std::to_string(tune.notes) + " notes, " +
         std::to_string(tune.ticks) + " ticks, " + seconds_text(tune.seconds) + "\n";
  out += "  closing line:       \"" + closing_line(d) + "\"\n";
  if (about.kind == "standalone player") {
    std::string packages;
    for (const std::string& p : player_runtime_packages())
      packages += (packages.empty() ? "" : " ") + p;
    out += "  runs where these Debian packages are installed: " + packages + "\n";
  }
  return out;
}

std::string describe_presentation_json(const PresentationData& d, const PresentationInfo& about) {
  const ShowSettings& s = d.show_settings;
  auto setting = [](auto names, unsigned v) {
    const auto name = name_of(names, v);
    return std::string("{\"value\": ") + std::to_string(v) +
           ", \"name\": " + (name ? quoted_string(std::string(*name)) : "null") + "}";
  };
  std::string out = "{\n";
  out += "  \"file\": " + quoted_string(about.file) + ",\n";
  out += "  \"kind\": " + quoted_string(about.kind) + ",\n";
  out += "  \"presentation_offset\": " + std::to_string(about.offset_bytes) + ",\n";
  out += "  \"title\": " + quoted_or_null(d.metadata.title()) + ",\n";
  out += "  \"author\": " + quoted_or_null(d.metadata.author()) + ",\n";
  out += "  \"startup_effect\": " + setting(k_startup_effect_names, s.startup_effect) + ",\n";
  out += "  \"opening_transition\": " + setting(k_transition_names, s.opening_transition) + ",\n";
  out += "  \"closing_transition\": " + setting(k_transition_names, s.closing_transition) + ",\n";
  out += "  \"cycle_slots\": [";
  bool first_slot = true;
  for (int i = 0; i < CycleSlotTable::k_slots; ++i) {
    const CycleSlot c = d.cycle_slots.slot(i);
    if (c.mode == 2) continue;
    out += std::string(first_slot ? "" : ",") + "\n    {\"slot\": " + std::to_string(i) +
           ", \"first\": " + std::to_string(c.first) + ", \"last\": " + std::to_string(c.last) +
           ", \"speed\": " + std::to_string(c.speed) + ", \"mode\": " + std::to_string(c.mode) +
           ", \"counter\": " + std::to_string(c.counter) + "}";
    first_slot = false;
  }
  out += first_slot ? "],\n" : "\n  ],\n";
  const ScrollBand& b = d.scroll_band;
  out += "  \"band\": {\"row\": " + std::to_string(b.band_row) +
         ", \"top\": " + std::to_string(b.band_top) +
         ", \"bottom\": " + std::to_string(b.band_bottom) +
         ", \"left\": " + std::to_string(b.band_left) +
         ", \"right\": " + std::to_string(b.band_right) +
         ", \"motion\": " + std::to_string(b.band_motion) + "},\n";
  const ScriptSummary script = summarise_script(d);
  std::string fonts;
  for (unsigned f : script.fonts) fonts += (fonts.empty() ? "" : ", ") + std::to_string(f);
  out += "  \"fonts\": [" + fonts + "],\n";
  out += "  \"script\": {\"bytes\": " + std::to_string(script.length) +
         ", \"has_end\": " + (script.has_end ? "true" : "false") +
         ", \"first_words\": " + quoted_string(script.first_words) + "},\n";
  const TuneSummary tune = summarise_tune(d.tune);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", tune.seconds);
  out += "  \"tune\": {\"notes\": " + std::to_string(tune.notes) +
         ", \"ticks\": " + std::to_string(tune.ticks) + ", \"seconds\": " + seconds + "},\n";
  out += "  \"closing_line\": " + quoted_string(closing_line(d)) + ",\n";
  std::string packages;
  for (const std::string& p : player_runtime_packages())
    packages += (packages.empty() ? "" : ", ") + quoted_string(p);
  out += "  \"runtime_packages\": [" + packages + "]\n}\n";
  return out;
}

}  // namespace marquee::authoring
