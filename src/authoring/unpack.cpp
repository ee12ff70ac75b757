#include "authoring/unpack.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "authoring/check.h"
#include "authoring/info.h"
#include "authoring/pictures/picture_import.h"
#include "authoring/show_folder.h"
#include "authoring/show_names.h"
#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/output_folder.h"
#include "files/output_path.h"

namespace marquee::authoring {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_header =
    "# A Marquee show folder. Every key is optional: one left out keeps the value of\n"
    "# the built-in show, and the usual files (picture.png, script.txt, tune.txt or\n"
    "# tune.notes, fonts/bank0.txt, gradients.txt) are used where they exist.\n"
    "# 'marquee-tool check .' lists what needs fixing; 'marquee-tool build .' makes\n"
    "# the presentation file, 'marquee-tool build . --exe NAME' a player to share.\n";

// A value without a name is written as a bare number, so the exact byte survives: band motion 1
// gives "up" but 3 gives 3, though both move up.
template <typename Names>
std::string by_name(const Names& names, unsigned v) {
  if (auto n = name_of(names, v)) return "\"" + std::string(*n) + "\"";
  return std::to_string(v);
}

// Pads with blanks so that the '#' of short lines stands in one column: "row = 80" is 8 characters
// and grows to 28. A line of 28 or more gets a single blank before its comment.
std::string line(const std::string& key, const std::string& value, const char* comment) {
  std::string out = key + " = " + value;
  if (comment != nullptr) {
    out.resize(std::max<std::size_t>(out.size() + 1, 28), ' ');
    out += std::string("# ") + comment;
  }
  return out + "\n";
}

struct Record {
  const char* name;
  uint32_t offset;
};

constexpr Record k_records[] = {
    {"the header", 0},
    {"ShowSettings", k_offset_settings},
    {"the CycleSlot table", k_offset_cycle_slots},
    {"Tune", k_offset_tune},
    {"ScrollBand", k_offset_band},
    {"GlyphColourTable", k_offset_glyph_colours},
    {"ScrollState", k_offset_scroll_state},
    {"FontState", k_offset_font_state},
    {"ProtectedColours", k_offset_protected},
    {"ScrollText", k_offset_scroll_text},
    {"the GradientPattern set", k_offset_gradients},
    {"FontBank 0..4", k_offset_font_banks},
    {"Picture", k_offset_picture},
    {"ClosingLine", k_offset_closing_line},
    {"the metadata record", k_offset_metadata},
};

// Gives the table's own pointer, so offsets within one record yield the same address.
// differing_ranges compares those addresses, not the text.
const char* record_at(uint32_t offset) {
  const char* name = k_records[0].name;
  for (const Record& r : k_records)
    if (offset >= r.offset) name = r.name;
  return name;
}

}  // namespace

std::string write_manifest(const PresentationData& d, const FolderFiles& files, bool end_mark) {
  const ShowSettings& s = d.show_settings;
  std::string t = k_header;
  t += "\n[show]\n";
  t += "# The show's name, for the window, the web page, info and the GIF and video\n"
       "# files: UTF-8, at most 1,023 bytes for both together.\n";
  const std::string_view title = d.metadata.title(), author = d.metadata.author();
  t += title.empty() ? "# title = \"My show\"\n" : line("title", quoted_string(title), nullptr);
  t += author.empty() ? "# author = \"My name\"\n" : line("author", quoted_string(author), nullptr);
  t += "# The start-up effect on the text screen: \"startup_plain\", \"fade_text_palette\",\n"
       "# \"slide_font_right\", \"slide_font_left\", or its number 0..3.\n";
  t += line("startup_effect", by_name(k_startup_effect_names, s.startup_effect),
            "before the picture");
  t +=
      "# How the picture comes and goes: \"copy_at_once\", \"wipe_up\", \"wipe_down\",\n"
      "# \"wipe_left\", \"wipe_right\", \"wipe_rows_inward\", \"wipe_rows_outward\",\n"
      "# \"wipe_columns_inward\", \"wipe_columns_outward\", \"fade_in\", \"fade_out\", or 0..10.\n";
  t += line("opening_transition", by_name(k_transition_names, s.opening_transition),
            "how the picture comes");
  t += line("closing_transition", by_name(k_transition_names, s.closing_transition),
            "how it goes when a key ends the show");
  uint8_t plain[64];
  for (int i = 0; i < 64; ++i) plain[i] = d.closing_line[i] ^ k_closing_line_key;
  std::size_t n = 64;
  while (n > 0 && plain[n - 1] == ' ') --n;
  t += "# Left on the terminal when the show ends: up to 64 characters.\n";
  t += line("closing_line", quoted_string(cp437_text(plain, n)), "padded with blanks");

  t += "\n[picture]\n";
  t += line("file", "\"picture.png\"", "320x200, at most 256 colours; or .lbm, .iff, .pcx");
  std::vector<int> wide;
  for (int e = 0; e < 256; ++e)
    if (d.picture.palette[3 * e] > 63 || d.picture.palette[3 * e + 1] > 63 ||
        d.picture.palette[3 * e + 2] > 63)
      wide.push_back(e);
  if (!wide.empty()) {
    t += "# Palette entries whose components are above 63, which a picture file cannot hold.\n";
    t += "palette_overrides = [";
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const int e = wide[i];
      t += std::string(i ? ", " : "") + "[" + std::to_string(e) + ", " +
           std::to_string(d.picture.palette[3 * e]) + ", " +
           std::to_string(d.picture.palette[3 * e + 1]) + ", " +
           std::to_string(d.picture.palette[3 * e + 2]) + "]";
    }
    t += "]\n";
  }

  t += "\n# Palette cycling: up to 16 slots, each rotating the entries first..last\n"
       "# once every `speed` frames. A slot no [[cycle]] names is off.\n";
  int place = 0;
  for (int i = 0; i < CycleSlotTable::k_slots; ++i) {
    const CycleSlot c = d.cycle_slots.slot(i);
    if (c.first == 21 && c.last == 21 && c.speed == 21 && c.mode == 2 && c.counter == 0) continue;
    t += "[[cycle]]\n";
    if (place != i) t += line("slot", std::to_string(i), "the slot, 0..15");
    t += line("first", std::to_string(c.first), "the first palette entry of the range");
    t += line("last", std::to_string(c.last), "the last one");
    t += line("speed", std::to_string(c.speed), "frames between steps (0 and 1: every frame)");
    t += line("mode", by_name(k_cycle_mode_names, c.mode), "\"down\", \"up\", \"off\" or 0..255");
    t += line("counter", std::to_string(c.counter), "frames counted at the start");
    ++place;
  }

  const ScrollBand& b = d.scroll_band;
  t += "\n[band]\n# The scroll band: 34 rows of the screen, row 0..166.\n";
  t += line("row", std::to_string(b.band_row), "its first screen row at the start");
  t += line("top", std::to_string(b.band_top), "a moving band turns at these rows");
  t += line("bottom", std::to_string(b.band_bottom), "(top and bottom: 0..167)");
  t += line("left", std::to_string(b.band_left), "text shows in columns left..right-1");
  t += line("right", std::to_string(b.band_right), "(left < right <= 320)");
  t += line("motion", by_name(k_band_motion_names, b.band_motion),
            "\"down\", \"still\", \"up\" or 0..255");

  t += "\n[scroll]\n";
  t += line("script", "\"script.txt\"", "the scroll text, UTF-8, commands in [ ]");
  if (!end_mark) t += line("end_mark", "false", "the script is read as it is, with no [END] added");
  t += line("step_pixels", std::to_string(d.scroll_state.step_pixels),
            "pixels the text moves a frame: 2, 4 or 8");
  t += line("pixels_since_glyph", std::to_string(d.scroll_state.pixels_since_glyph),
            "7 or more: a glyph comes in at the first frame");
  t += line("font_code", std::to_string(d.font_state.font_code),
            "0..2 the ROM fonts 8x8, 8x14, 8x16; 3 bank 0; 4..7 ROM 8x16");
  const uint8_t dh = d.font_state.double_height;
  t += line("double_height",
            dh == 0   ? "false"
            : dh == 1 ? "true"
                      : std::to_string(dh),
            "glyphs drawn twice as tall");
  const GlyphColourTable& g = d.glyph_colours;
  if (std::all_of(g.begin(), g.end(), [&](uint8_t c) { return c == g[0]; })) {
    t += line("glyph_colours", std::to_string(g[0]), "one colour, or 32 rows of 8 colours");
  } else {
    t += "# The colours of the glyphs' 32 rows, 8 columns each.\nglyph_colours = [\n";
    for (int r = 0; r < 32; ++r) {
      t += "  [";
      for (int c = 0; c < 8; ++c) t += (c ? ", " : "") + std::to_string(g[8 * r + c]);
      t += "],\n";
    }
    t += "]\n";
  }
  int last = -1;
  for (int i = 0; i < 8; ++i)
    if (d.protected_colours[i] != k_nothing_protected) last = i;
  std::string guarded = "[";
  for (int i = 0; i <= last; ++i)
    guarded += (i ? ", " : "") + std::to_string(d.protected_colours[i]);
  t += line("protected_colours", guarded + "]", "picture colours text never covers, up to 8");
  if (files.count("gradients.txt") != 0)
    t += line("gradients", "\"gradients.txt\"", "the nine gradient patterns");

  t += "\n[tune]\n";
  t += line("file", files.count("tune.txt") ? "\"tune.txt\"" : "\"tune.notes\"",
            "PLAY notation (.txt) or one note a line (.notes)");

  t += "\n[fonts]\n# Font banks 0..4: glyph text or a 128x256 PNG sheet. The show draws bank 0\n"
       "# (font code 3); banks 1..4 are kept in the file, but codes 4..7 draw the\n"
       "# ROM's 8x16 font.\n";
  for (int i = 0; i < 5; ++i) {
    const std::string name = "fonts/bank" + std::to_string(i) + ".txt";
    if (files.count(name) != 0)
      t += line("bank" + std::to_string(i), "\"" + name + "\"",
                i == 0 ? "font code 3" : "kept, not drawn");
  }
  return t;
}

namespace {

bool differs_from_builtin_bank(const PresentationData& d, const PresentationData& builtin, int i) {
  return d.font_banks[i] != builtin.font_banks[i];
}

std::unique_ptr<PresentationData> builtin_data() {
  auto b = std::make_unique<PresentationData>();
  std::string error;
  decode_presentation(builtin_presentation_file(), *b, error);
  return b;
}

}  // namespace

// Fails only when the picture cannot be encoded, and files is then empty. The script must be
// written before show.toml, as write_script sets the end_mark that the manifest needs.
bool show_folder_files(const PresentationData& d, FolderFiles& files, std::string& error) {
  files.clear();
  std::vector<uint8_t> png;
  if (!encode_picture_png(d.picture, {}, png, error)) return false;
  files["picture.png"] = std::string(png.begin(), png.end());
  bool end_mark = true;
  files["script.txt"] = write_script(d.scroll_text, end_mark);
  files["tune.notes"] = write_tune_notes(d.tune);
  const auto builtin = builtin_data();
  // Bank 0, the one the show draws, is always written. Banks 1..4 are left out when they equal the
  // built-in ones, since a folder is built over the built-in values.
  for (int i = 0; i < 5; ++i)
    if (i == 0 || differs_from_builtin_bank(d, *builtin, i))
      files["fonts/bank" + std::to_string(i) + ".txt"] = write_glyph_bank(d.font_banks[i]);
  if (d.gradient_patterns != builtin->gradient_patterns)
    files["gradients.txt"] = write_gradients(d.gradient_patterns);
  files["show.toml"] = write_manifest(d, files, end_mark);
  return true;
}

std::vector<std::string> differing_ranges(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::vector<std::string> out;
  const std::size_t n = std::min(a.size(), b.size());
  // The header's CRC-32 follows from the payload; it differs whenever the
  // payload does and names nothing of its own.
  for (std::size_t i = k_offset_settings; i < n;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && a[j] != b[j] &&
           record_at(static_cast<uint32_t>(j)) == record_at(static_cast<uint32_t>(i)))
      ++j;
    out.push_back(std::string(record_at(static_cast<uint32_t>(i))) + ", bytes " +
                  std::to_string(i) + ".." + std::to_string(j - 1));
    i = j;
  }
  // Only the metadata record makes one file longer than the other.
  const std::size_t longer = std::max(a.size(), b.size());
  if (longer > n && n >= k_offset_metadata)
    out.push_back("the metadata record, bytes " + std::to_string(n) + ".." +
                  std::to_string(longer - 1));
  return out;
}

FolderWrite write_show_folder(const std::string& dir, const FolderFiles& files, bool replace,
                              std::span<const uint8_t> expected, std::vector<std::string>& dropped,
                              std::string& error) {
  // The name as it was typed: "new .." names the folder above, whatever it
  // is called once the path is made whole.
  std::string typed = dir;
  while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
  const std::size_t slash = typed.rfind('/');
  const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = dir + ": give the show folder a name of its own (as myshow or ../myshow)" +
            (name.empty() ? std::string() : ", not '" + name + "'");
    return FolderWrite::refused;
  }
  std::error_code ec;
  files::FileIdentity id;
  if (files::identify_file(dir, id) && fs::is_directory(dir, ec)) {
    if (files::holds_current_folder(id)) {
      error = dir + ": is the folder you are in, or holds it; give the show folder another " +
              "name, or change to a folder outside it first";
      return FolderWrite::refused;
    }
    const bool empty = fs::is_empty(dir, ec);
    if (!ec && !empty) {
      const bool show_folder = fs::is_regular_file(fs::path(dir) / "show.toml", ec);
      if (!replace) {
        error = dir + ": the folder is not empty; give a new or empty folder" +
                (show_folder ? ", or --force to replace this show folder and all it holds" : "");
        return FolderWrite::refused;
      }
      if (!show_folder) {
        error = dir + ": is not a show folder (it has no show.toml), and --force replaces " +
                "only a show folder or an empty one; give a new or empty folder";
        return FolderWrite::refused;
      }
    }
  }
  files::OutputFolder folder;
  if (!folder.resolve(
          dir, error,
          replace ? files::ExistingFolder::replaced : files::ExistingFolder::empty_only))
    return FolderWrite::failed;
  if (!folder.open(error)) return FolderWrite::failed;
  for (const auto& [file, content] : files) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
    if (!folder.write_file(file, {bytes, content.size()}, error)) return FolderWrite::failed;
  }
  // The folder must build back into the presentation before it is kept.
  auto back = std::make_unique<PresentationData>();
  Diagnostics diag;
  if (!build_show_folder(folder.temporary_path(), *back, diag)) {
    std::string first;
    for (const Diagnostic& d : diag.all())
      if (d.severity == Severity::error) {
        first = format_diagnostic(d);
        break;
      }
    error = dir + ": the unpacked folder does not build again (" + first +
            "); please report this with the file";
    return FolderWrite::failed;
  }
  dropped = differing_ranges(expected, encode_presentation(*back));
  return folder.publish(error) ? FolderWrite::written : FolderWrite::failed;
}

}  // namespace marquee::authoring
