#include "authoring/show_folder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "authoring/check.h"
#include "authoring/font_sheet.h"
#include "authoring/manifest.h"
#include "authoring/manifest_bounds.h"
#include "authoring/picture_import.h"
#include "authoring/text_sources.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"

namespace marquee::authoring {

namespace fs = std::filesystem;

void update_derived_fields(PresentationData& d) {
  // Glyph rows of font codes 0..7: the 8x8, 8x14 and 8x16 ROM fonts, then
  // the five banks of 16 rows; a code above 7 draws as 7.
  constexpr std::array<uint16_t, 8> k_font_rows = {8, 14, 16, 16, 16, 16, 16, 16};
  FontState& f = d.font_state;
  f.glyph_rows = k_font_rows[std::min<uint8_t>(f.font_code, 7)];
  if (f.double_height != 0) f.glyph_rows = static_cast<uint16_t>(f.glyph_rows * 2);
  f.top_margin = static_cast<uint16_t>((32 - f.glyph_rows) / 2);
  const uint16_t step = d.scroll_state.step_pixels;
  const uint16_t moved = step >= 8 ? 8 : step >= 4 ? 4 : 2;
  d.scroll_state.row_words = static_cast<uint16_t>((k_scroll_buffer_columns - moved) / 2);
}

namespace {

// Reads the file at path, of at most max_bytes; an error goes to diag at
// the name the user knows, shown.
bool read_source_file(const std::string& path, const std::string& shown, uint64_t max_bytes,
                      std::string_view what, std::vector<uint8_t>& bytes, Diagnostics& diag) {
  std::string error;
  if (read_whole_file(path, bytes, error, max_bytes, what)) return true;
  // The message starts with the path; the diagnostic names the file first.
  if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
  diag.error({shown, 0, 0}, error);
  return false;
}

}  // namespace

bool read_folder_manifest(const std::string& dir, Manifest& out, Diagnostics& diag) {
  const std::string manifest_path = (fs::path(dir) / "show.toml").string();
  std::error_code ec;
  // A link counts as there: where it leads is looked at next.
  if (!fs::exists(fs::symlink_status(manifest_path, ec))) {
    diag.error({dir, 0, 0},
               "no show.toml in this folder; a show folder has one at its root (an empty "
               "one will do), and 'marquee-tool new DIR' makes a whole show folder");
    return false;
  }
  // A link may name any file of the machine: it is read only when it stays
  // inside the folder, so that no other file's text reaches a message.
  std::string resolved;
  if (!resolve_manifest_path(dir, {"show.toml", {manifest_path, 0, 0}}, resolved, diag))
    return false;
  std::vector<uint8_t> text;
  if (!read_source_file(resolved, manifest_path, k_manifest_max_bytes, "a show.toml", text, diag))
    return false;
  return read_manifest(manifest_path,
                       std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                       out, diag);
}

namespace {

// One file of the folder: the path to read and the name diagnostics give.
struct SourceFile {
  std::string path;
  std::string shown;
};

// Decodes UTF-8; false at the first byte that does not start a character.
bool next_utf8(std::string_view s, std::size_t& i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80             ? 0
              : (b & 0xE0) == 0xC0 ? 1
              : (b & 0xF0) == 0xE0 ? 2
              : (b & 0xF8) == 0xF0 ? 3
                                   : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
  c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return false;
    c = (c << 6) | (cont & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

class FolderBuilder {
 public:
  FolderBuilder(const std::string& dir, PresentationData& d, Diagnostics& diag)
      : dir_(dir), d_(d), diag_(diag) {}

  bool build() {
    if (!read_folder_manifest(dir_, m_, diag_)) return false;
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), d_, error)) {
      const std::string manifest_path = (fs::path(dir_) / "show.toml").string();
      diag_.error({manifest_path, 0, 0}, "the built-in presentation: " + error);
      return false;
    }
    settings();
    picture();
    band_and_scroll();
    script();
    tune();
    fonts();
    gradients();
    if (diag_.has_errors()) return false;
    update_derived_fields(d_);
    check_values(
        d_, [&](Field f, int i) { return m_.place_of(f, i); }, diag_);
    lint_script(script_file_.shown, d_.scroll_text, script_positions_, diag_);
    lint_tune(tune_file_.shown, d_.tune, diag_, tune_positions_ ? &*tune_positions_ : nullptr);
    return !diag_.has_errors();
  }

 private:
  // The file a key names, or the first of the usual names that exists.
  std::optional<SourceFile> source(const Key<std::string>& key,
                                   std::initializer_list<const char*> usual) {
    if (key) {
      std::string path;
      if (!resolve_manifest_path(dir_, *key, path, diag_)) return std::nullopt;
      const SourceFile f{path, (fs::path(dir_) / key->value).string()};
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) {
        diag_.error(key->where, "'" + key->value + "' is not a file in the show folder; " +
                                    "check the name, or remove the key to use the usual file");
        return std::nullopt;
      }
      return f;
    }
    for (const char* name : usual) {
      const fs::path p = fs::path(dir_) / name;
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      // A folder from someone else may hold a link to a file of yours; what
      // it names is built into the show only when it is inside the folder.
      std::string path;
      if (!resolve_manifest_path(dir_, {name, {p.string(), 0, 0}}, path, diag_))
        return std::nullopt;
      return SourceFile{path, p.string()};
    }
    return std::nullopt;
  }

  bool read(const SourceFile& f, uint64_t max_bytes, std::string_view what,
            std::vector<uint8_t>& bytes) {
    return read_source_file(f.path, f.shown, max_bytes, what, bytes, diag_);
  }

  static std::string_view text_of(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  void settings() {
    if (m_.startup_effect) d_.show_settings.startup_effect = m_.startup_effect->value;
    if (m_.opening_transition) d_.show_settings.opening_transition = m_.opening_transition->value;
    if (m_.closing_transition) d_.show_settings.closing_transition = m_.closing_transition->value;
    if (!m_.closing_line) return;
    const std::string& s = m_.closing_line->value;
    std::array<uint8_t, 64> line;
    line.fill(' ');
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
      char32_t c = 0;
      if (!next_utf8(s, i, c)) {
        diag_.error(m_.closing_line->where, "[show] closing_line is not valid UTF-8");
        return;
      }
      // The closing line is left on the terminal as text when the show
      // ends; code page 437's 00h is no character of text.
      if (c == 0) {
        diag_.error(m_.closing_line->where,
                    "[show] closing_line holds a NUL (\\u0000), and NUL cannot be in the "
                    "closing line; remove it, or write a blank");
        return;
      }
      const std::optional<uint8_t> b = unicode_to_cp437(c);
      if (!b) {
        diag_.error(m_.closing_line->where,
                    "[show] closing_line holds a character that code page 437 has not; "
                    "use another");
        return;
      }
      if (n == 64) {
        diag_.error(m_.closing_line->where,
                    "[show] closing_line is longer than the 64 characters of the closing line; "
                    "shorten it");
        return;
      }
      line[n++] = *b;
    }
    for (std::size_t i = 0; i < 64; ++i)
      d_.closing_line[i] = static_cast<uint8_t>(line[i] ^ k_closing_line_key);
  }

  void picture() {
    const auto f =
        source(m_.picture_file, {"picture.png", "picture.lbm", "picture.iff", "picture.pcx"});
    std::vector<CycleSlot> picture_slots;
    bool own_picture = false;
    if (f) {
      std::vector<uint8_t> bytes;
      if (!read(*f, k_image_source_max_bytes, "a picture", bytes)) return;
      ImportedPicture imported;
      if (!import_picture(f->shown, bytes, imported, diag_)) return;
      d_.picture = imported.picture;
      picture_slots = imported.cycle_slots;
      own_picture = true;
    } else if (m_.picture_file) {
      return;  // reported
    }
    for (const auto& o : m_.palette_overrides)
      for (int c = 0; c < 3; ++c) d_.picture.palette[3 * o.value[0] + c] = o.value[1 + c];
    // The built-in slots stay only with the built-in picture.
    if (!m_.cycles.empty() || own_picture) {
      CycleSlotTable off;
      for (int i = 0; i < CycleSlotTable::k_slots; ++i) {
        off.first[i] = off.last[i] = off.speed[i] = 21;
        off.mode[i] = 2;
        off.counter[i] = 0;
      }
      d_.cycle_slots = off;
    }
    if (m_.cycles.empty()) {
      for (std::size_t i = 0; i < picture_slots.size() && i < 16; ++i)
        set_slot(static_cast<int>(i), picture_slots[i]);
      return;
    }
    for (const ManifestCycle& c : m_.cycles)
      set_slot(c.slot.value,
               {c.first.value, c.last.value, c.speed.value, c.mode.value, c.counter.value});
  }

  void set_slot(int i, const CycleSlot& s) {
    CycleSlotTable& t = d_.cycle_slots;
    t.first[i] = s.first;
    t.last[i] = s.last;
    t.speed[i] = s.speed;
    t.mode[i] = s.mode;
    t.counter[i] = s.counter;
  }

  void band_and_scroll() {
    ScrollBand& b = d_.scroll_band;
    if (m_.band_row) b.band_row = m_.band_row->value;
    if (m_.band_top) b.band_top = m_.band_top->value;
    if (m_.band_bottom) b.band_bottom = m_.band_bottom->value;
    if (m_.band_left) b.band_left = m_.band_left->value;
    if (m_.band_right) b.band_right = m_.band_right->value;
    if (m_.band_motion) b.band_motion = m_.band_motion->value;
    if (m_.step_pixels) d_.scroll_state.step_pixels = m_.step_pixels->value;
    if (m_.pixels_since_glyph) d_.scroll_state.pixels_since_glyph = m_.pixels_since_glyph->value;
    if (m_.font_code) d_.font_state.font_code = m_.font_code->value;
    if (m_.double_height) d_.font_state.double_height = m_.double_height->value;
    if (m_.glyph_colours) {
      const std::vector<uint8_t>& c = m_.glyph_colours->value;
      if (c.size() == 1)
        d_.glyph_colours.fill(c[0]);
      else
        std::copy(c.begin(), c.end(), d_.glyph_colours.begin());
    }
    if (m_.protected_colours) {
      d_.protected_colours.fill(k_nothing_protected);
      std::copy(m_.protected_colours->value.begin(), m_.protected_colours->value.end(),
                d_.protected_colours.begin());
    }
  }

  void script() {
    const auto f = source(m_.script, {"script.txt"});
    if (!f) {
      script_file_ = {"", "the built-in script"};
      return;
    }
    script_file_ = *f;
    std::vector<uint8_t> bytes;
    if (!read(*f, k_text_source_max_bytes, "a script", bytes)) return;
    ScriptSource s;
    if (!read_script(f->shown, text_of(bytes), m_.end_mark ? m_.end_mark->value : true, s, diag_))
      return;
    d_.scroll_text = s.text;
    script_positions_ = s.positions;
  }

  void tune() {
    const auto f = source(m_.tune_file, {"tune.txt", "tune.notes"});
    if (!f) {
      tune_file_ = {"", "the built-in tune"};
      return;
    }
    tune_file_ = *f;
    std::vector<uint8_t> bytes;
    if (!read(*f, k_text_source_max_bytes, "a tune", bytes)) return;
    Tune t;
    const bool notes = fs::path(f->path).extension() == ".notes";
    if (notes) tune_positions_.emplace();
    if (notes ? read_tune_notes(f->shown, text_of(bytes), t, diag_, &*tune_positions_)
              : read_play_tune(f->shown, text_of(bytes), t, diag_))
      d_.tune = t;
  }

  void fonts() {
    for (int i = 0; i < 5; ++i) {
      const std::string txt = "fonts/bank" + std::to_string(i) + ".txt";
      const std::string png = "fonts/bank" + std::to_string(i) + ".png";
      const auto f = source(m_.fonts[i], {txt.c_str(), png.c_str()});
      if (!f) continue;
      const bool sheet = fs::path(f->path).extension() == ".png";
      std::vector<uint8_t> bytes;
      if (!read(*f, sheet ? k_image_source_max_bytes : k_text_source_max_bytes,
                sheet ? "a font sheet" : "a font bank", bytes))
        continue;
      FontBank bank{};
      if (sheet ? import_font_sheet(f->shown, bytes, bank, diag_)
                : read_glyph_bank(f->shown, text_of(bytes), bank, diag_))
        d_.font_banks[i] = bank;
    }
  }

  void gradients() {
    const auto f = source(m_.gradients, {"gradients.txt"});
    if (!f) return;
    std::vector<uint8_t> bytes;
    if (!read(*f, k_text_source_max_bytes, "a set of gradient patterns", bytes)) return;
    GradientPatternSet g{};
    if (read_gradients(f->shown, text_of(bytes), g, diag_)) d_.gradient_patterns = g;
  }

  const std::string& dir_;
  PresentationData& d_;
  Diagnostics& diag_;
  Manifest m_;
  SourceFile script_file_, tune_file_;
  ScriptPositions script_positions_;
  // Where tune.notes holds its count and records, for the tune's checks.
  std::optional<TuneNotesPositions> tune_positions_;
};

}  // namespace

bool build_show_folder(const std::string& dir, PresentationData& data, Diagnostics& diag) {
  return FolderBuilder(dir, data, diag).build();
}

}  // namespace marquee::authoring
