#include "authoring/show_folder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "authoring/check.h"
#include "authoring/manifest.h"
#include "authoring/manifest_bounds.h"
#include "authoring/pictures/font_sheet.h"
#include "authoring/pictures/picture_import.h"
#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"
#include "core/builtin_presentation.h"
#include "core/font_metrics.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"

namespace marquee::authoring {

namespace fs = std::filesystem;

void update_derived_fields(PresentationData& d) {
  FontState& f = d.font_state;
  const FontMetrics m = font_metrics(f.font_code, f.double_height, d.scroll_state.step_pixels);
  f.glyph_rows = m.glyph_rows;
  f.top_margin = m.top_margin;
  d.scroll_state.row_words = m.row_words;
}

namespace {

// Reads the file at path, of at most max_bytes; an error goes to diag at
// the name the user knows, shown.
bool read_source_file(const std::string& path, const std::string& shown, uint64_t max_bytes,
                      std::string_view what, std::vector<uint8_t>& bytes, Diagnostics& diag) {
  std::string error;
  if (files::read_whole_file(path, bytes, error, max_bytes, what)) return true;
  // The message starts with the path; the diagnostic names the file first.
  if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
  diag.error({shown, 0, 0}, error);
  return false;
}

}  // namespace

bool read_folder_manifest_bytes(const std::string& dir, std::vector<uint8_t>& text,
                                Diagnostics& diag) {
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
  return read_source_file(resolved, manifest_path, k_manifest_max_bytes, "a show.toml", text, diag);
}

bool read_folder_manifest(const std::string& dir, Manifest& out, Diagnostics& diag) {
  std::vector<uint8_t> text;
  if (!read_folder_manifest_bytes(dir, text, diag)) return false;
  const std::string manifest_path = (fs::path(dir) / "show.toml").string();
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

constexpr int k_max_closing_line_errors = 20;

// Where each character of a TOML string written on one line stands in the
// text, the value starting with its quote at `at` (columns count
// characters, as the TOML reader's do). Empty for a string written over
// lines, or one whose characters do not come to `count`.
std::vector<SourcePosition> string_characters(std::string_view toml, const SourcePosition& at,
                                              std::size_t count) {
  std::size_t i = 0;
  for (int line = 1; line < at.line; ++line) {
    i = toml.find('\n', i);
    if (i == std::string_view::npos) return {};
    ++i;
  }
  for (int column = 1; column < at.column; ++column) {
    if (i >= toml.size() || toml[i] == '\n') return {};
    i += decode_utf8(toml, i).bytes;
  }
  if (i >= toml.size()) return {};
  const char quote = toml[i];
  if ((quote != '"' && quote != '\'') || toml.substr(i, 3) == std::string(3, quote)) return {};
  std::vector<SourcePosition> places;
  int column = at.column + 1;
  for (++i; i < toml.size() && toml[i] != quote && toml[i] != '\n';) {
    places.push_back({at.file, at.line, column});
    if (quote == '"' && toml[i] == '\\' && i + 1 < toml.size()) {
      // An escape stands for one character: \uXXXX, \UXXXXXXXX, \xHH, \n, ...
      const char e = toml[i + 1];
      const std::size_t length = e == 'u' ? 6 : e == 'U' ? 10 : e == 'x' ? 4 : 2;
      i += length;
      column += static_cast<int>(length);
      continue;
    }
    i += decode_utf8(toml, i).bytes;
    ++column;
  }
  if (places.size() != count) return {};
  return places;
}

class FolderBuilder {
 public:
  FolderBuilder(const std::string& dir, PresentationData& data, Diagnostics& diag)
      : dir_(dir), data_(data), diag_(diag) {}

  bool build() {
    const std::string manifest_path = (fs::path(dir_) / "show.toml").string();
    files_.push_back(manifest_path);
    if (!read_folder_manifest_bytes(dir_, manifest_bytes_, diag_)) return false;
    // A manifest with errors in its keys is read as far as it goes and the
    // rest is checked; one that is not TOML leaves unknown which files the
    // show is made of.
    read_manifest(manifest_path, text_of(manifest_bytes_), manifest_, diag_);
    if (!manifest_.parsed) return false;
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), data_, error)) {
      diag_.error({manifest_path, 0, 0}, "the built-in presentation: " + error);
      return false;
    }
    settings();
    picture();
    band_and_scroll();
    script();
    tune();
    gradients();
    fonts();
    update_derived_fields(data_);
    check_values(
        data_,
        [&](Field f, int i) {
          FieldPlace p = manifest_.place_of(f, i);
          // A palette entry that no override sets is the picture's.
          if (f == Field::palette && picture_unread_ && !overridden(i / 3)) p.unread = true;
          return p;
        },
        diag_);
    lint_sources();
    diag_.sort(files_);
    return !diag_.has_errors();
  }

 private:
  enum class Checks { none, stored, draft };

  // The file a key names, or the first of the usual names that exists; none
  // for the built-in part. False when there is a file that cannot be used:
  // an error has said why, or the key that names it could not be read.
  bool source(const Key<std::string>& key, const std::string& key_name,
              std::initializer_list<const char*> usual, std::optional<SourceFile>& file) {
    file.reset();
    if (manifest_.unread_key(key_name)) return false;
    if (key) {
      std::string path;
      if (!resolve_manifest_path(dir_, *key, path, diag_)) return false;
      const SourceFile f{path, (fs::path(dir_) / key->value).string()};
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) {
        diag_.error(key->where, "'" + key->value + "' is not a file in the show folder; " +
                                    "check the name, or remove the key to use the usual file");
        return false;
      }
      named(f.shown);
      file = f;
      return true;
    }
    for (const char* name : usual) {
      const fs::path p = fs::path(dir_) / name;
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      named(p.string());
      // A folder from someone else may hold a link to a file of yours; what
      // it names is built into the show only when it is inside the folder.
      std::string path;
      if (!resolve_manifest_path(dir_, {name, {p.string(), 0, 0}}, path, diag_)) return false;
      file = SourceFile{path, p.string()};
      return true;
    }
    return true;
  }

  bool overridden(int entry) const {
    return std::any_of(manifest_.palette_overrides.begin(), manifest_.palette_overrides.end(),
                       [&](const auto& o) { return o.value[0] == entry; });
  }

  // A file of the show, in the order its diagnostics are listed.
  void named(const std::string& shown) {
    if (std::find(files_.begin(), files_.end(), shown) == files_.end()) files_.push_back(shown);
  }

  bool read(const SourceFile& f, uint64_t max_bytes, std::string_view what,
            std::vector<uint8_t>& bytes) {
    return read_source_file(f.path, f.shown, max_bytes, what, bytes, diag_);
  }

  // The view points into bytes, which must stay alive and unchanged while it is used.
  static std::string_view text_of(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  void settings() {
    if (manifest_.startup_effect)
      data_.show_settings.startup_effect = manifest_.startup_effect->value;
    if (manifest_.opening_transition)
      data_.show_settings.opening_transition = manifest_.opening_transition->value;
    if (manifest_.closing_transition)
      data_.show_settings.closing_transition = manifest_.closing_transition->value;
    if ((manifest_.title || manifest_.author) &&
        !set_metadata(data_.metadata, manifest_.title ? manifest_.title->value : "",
                      manifest_.author ? manifest_.author->value : ""))
      diag_.error({manifest_.path, 0, 0}, "[show] title and author cannot be stored; check them");
    if (manifest_.closing_line) closing_line(*manifest_.closing_line);
  }

  // The closing line is stored in code page 437, padded with blanks to its
  // 64 characters, each byte XOR the key.
  void closing_line(const Located<std::string>& value) {
    const std::string& s = value.value;
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < s.size();) {
      const Utf8Char u = decode_utf8(s, i);
      if (!u.ok) {
        diag_.error(value.where, "[show] closing_line is not valid UTF-8");
        return;
      }
      chars.push_back(u.code);
      i += u.bytes;
    }
    // Each character's own place, where the string is written on one line.
    const std::vector<SourcePosition> places =
        string_characters(text_of(manifest_bytes_), value.where, chars.size());
    std::array<uint8_t, 64> line;
    line.fill(' ');
    int errors = 0;
    for (std::size_t n = 0; n < chars.size(); ++n) {
      // The closing line is left on the terminal as text when the show
      // ends; code page 437's 00h is no character of text.
      if (chars[n] == 0) {
        ++errors;
        diag_.error(places.empty() ? value.where : places[n],
                    "[show] closing_line holds a NUL (\\u0000), and NUL cannot be in the "
                    "closing line; remove it, or write a blank");
        continue;
      }
      const std::optional<uint8_t> b = unicode_to_cp437(chars[n]);
      if (b) {
        if (n < line.size()) line[n] = *b;
        continue;
      }
      if (++errors > k_max_closing_line_errors) continue;
      if (places.empty())
        diag_.error(value.where, "[show] closing_line, character " + std::to_string(n + 1) + ": " +
                                     no_cp437_character(chars[n]));
      else
        diag_.error(places[n], "[show] closing_line: " + no_cp437_character(chars[n]));
    }
    if (errors > k_max_closing_line_errors)
      diag_.error(value.where,
                  "[show] closing_line: " + std::to_string(errors - k_max_closing_line_errors) +
                      " more characters like these");
    if (chars.size() > line.size()) {
      diag_.error(value.where,
                  "[show] closing_line is longer than the 64 characters of the closing line; "
                  "shorten it");
      return;
    }
    if (errors > 0) return;
    for (std::size_t i = 0; i < 64; ++i)
      data_.closing_line[i] = static_cast<uint8_t>(line[i] ^ k_closing_line_key);
  }

  void picture() {
    std::optional<SourceFile> f;
    std::vector<CycleSlot> picture_slots;
    bool own_picture = false;
    if (!source(manifest_.picture_file, "[picture] file",
                {"picture.png", "picture.lbm", "picture.iff", "picture.pcx"}, f)) {
      picture_unread_ = true;
    } else if (f) {
      std::vector<uint8_t> bytes;
      ImportedPicture imported;
      if (read(*f, k_image_source_max_bytes, "a picture", bytes) &&
          import_picture(f->shown, bytes, imported, diag_)) {
        data_.picture = imported.picture;
        picture_slots = imported.cycle_slots;
        own_picture = true;
      } else {
        picture_unread_ = true;
      }
    }
    for (const auto& o : manifest_.palette_overrides)
      for (int c = 0; c < 3; ++c) data_.picture.palette[3 * o.value[0] + c] = o.value[1 + c];
    // The built-in slots stay only with the built-in picture; the picture's
    // own ranges are used where show.toml has no [[cycle]].
    const bool manifest_cycles = !manifest_.cycles.empty() || manifest_.unread_key("[[cycle]]");
    if (manifest_cycles || own_picture || picture_unread_) {
      CycleSlotTable off;
      for (int i = 0; i < CycleSlotTable::k_slots; ++i) {
        off.first[i] = off.last[i] = off.speed[i] = 21;
        off.mode[i] = 2;
        off.counter[i] = 0;
      }
      data_.cycle_slots = off;
    }
    if (!manifest_cycles) {
      for (std::size_t i = 0; i < picture_slots.size() && i < 16; ++i)
        set_slot(static_cast<int>(i), picture_slots[i]);
      return;
    }
    for (const ManifestCycle& c : manifest_.cycles)
      set_slot(c.slot.value,
               {c.first.value, c.last.value, c.speed.value, c.mode.value, c.counter.value});
  }

  void set_slot(int i, const CycleSlot& s) {
    CycleSlotTable& t = data_.cycle_slots;
    t.first[i] = s.first;
    t.last[i] = s.last;
    t.speed[i] = s.speed;
    t.mode[i] = s.mode;
    t.counter[i] = s.counter;
  }

  void band_and_scroll() {
    ScrollBand& b = data_.scroll_band;
    if (manifest_.band_row) b.band_row = manifest_.band_row->value;
    if (manifest_.band_top) b.band_top = manifest_.band_top->value;
    if (manifest_.band_bottom) b.band_bottom = manifest_.band_bottom->value;
    if (manifest_.band_left) b.band_left = manifest_.band_left->value;
    if (manifest_.band_right) b.band_right = manifest_.band_right->value;
    if (manifest_.band_motion) b.band_motion = manifest_.band_motion->value;
    if (manifest_.step_pixels) data_.scroll_state.step_pixels = manifest_.step_pixels->value;
    if (manifest_.pixels_since_glyph)
      data_.scroll_state.pixels_since_glyph = manifest_.pixels_since_glyph->value;
    if (manifest_.font_code) data_.font_state.font_code = manifest_.font_code->value;
    if (manifest_.double_height) data_.font_state.double_height = manifest_.double_height->value;
    if (manifest_.glyph_colours) {
      const std::vector<uint8_t>& c = manifest_.glyph_colours->value;
      if (c.size() == 1)
        data_.glyph_colours.fill(c[0]);
      else
        std::copy(c.begin(), c.end(), data_.glyph_colours.begin());
    }
    if (manifest_.protected_colours) {
      data_.protected_colours.fill(k_nothing_protected);
      std::copy(manifest_.protected_colours->value.begin(),
                manifest_.protected_colours->value.end(), data_.protected_colours.begin());
    }
  }

  void script() {
    std::optional<SourceFile> f;
    if (!source(manifest_.script, "[scroll] script", {"script.txt"}, f)) return;
    if (!f) {
      script_file_ = {"", "the built-in script"};
      script_checks_ = Checks::stored;
      return;
    }
    script_file_ = *f;
    std::vector<uint8_t> bytes;
    if (!read(*f, k_text_source_max_bytes, "a script", bytes)) return;
    ScriptSource s;
    if (!read_script(f->shown, text_of(bytes),
                     manifest_.end_mark ? manifest_.end_mark->value : true, s, diag_,
                     &script_draft_)) {
      script_checks_ = Checks::draft;
      return;
    }
    data_.scroll_text = s.text;
    script_positions_ = s.positions;
    script_checks_ = Checks::stored;
  }

  void tune() {
    std::optional<SourceFile> f;
    if (!source(manifest_.tune_file, "[tune] file", {"tune.txt", "tune.notes"}, f)) return;
    if (!f) {
      tune_file_ = {"", "the built-in tune"};
      tune_checks_ = Checks::stored;
      return;
    }
    tune_file_ = *f;
    std::vector<uint8_t> bytes;
    if (!read(*f, k_text_source_max_bytes, "a tune", bytes)) return;
    Tune t;
    if (fs::path(f->path).extension() == ".notes") {
      tune_positions_.emplace();
      const bool ok =
          read_tune_notes(f->shown, text_of(bytes), t, diag_, &*tune_positions_, &tune_draft_);
      if (ok) data_.tune = t;
      tune_checks_ = ok ? Checks::stored : Checks::draft;
    } else if (read_play_tune(f->shown, text_of(bytes), t, diag_)) {
      // PLAY notation makes every record in range: a tune with errors has
      // nothing more to check.
      data_.tune = t;
      tune_checks_ = Checks::stored;
    }
  }

  void gradients() {
    std::optional<SourceFile> f;
    if (!source(manifest_.gradients, "[scroll] gradients", {"gradients.txt"}, f) || !f) return;
    std::vector<uint8_t> bytes;
    if (!read(*f, k_text_source_max_bytes, "a set of gradient patterns", bytes)) return;
    GradientPatternSet g{};
    if (read_gradients(f->shown, text_of(bytes), g, diag_)) data_.gradient_patterns = g;
  }

  void fonts() {
    for (int i = 0; i < 5; ++i) {
      const std::string bank = "bank" + std::to_string(i);
      const std::string txt = "fonts/" + bank + ".txt", png = "fonts/" + bank + ".png";
      std::optional<SourceFile> f;
      if (!source(manifest_.fonts[i], "[fonts] " + bank, {txt.c_str(), png.c_str()}, f) || !f)
        continue;
      const bool sheet = fs::path(f->path).extension() == ".png";
      std::vector<uint8_t> bytes;
      if (!read(*f, sheet ? k_image_source_max_bytes : k_text_source_max_bytes,
                sheet ? "a font sheet" : "a font bank", bytes))
        continue;
      FontBank font{};
      if (sheet ? import_font_sheet(f->shown, bytes, font, diag_)
                : read_glyph_bank(f->shown, text_of(bytes), font, diag_))
        data_.font_banks[i] = font;
    }
  }

  // The script's and the tune's own checks: on what was stored, on what
  // could be read of a source with errors, and none for a source that could
  // not be read at all.
  void lint_sources() {
    if (script_checks_ == Checks::stored)
      lint_script(script_file_.shown, data_.scroll_text, script_positions_, diag_);
    else if (script_checks_ == Checks::draft)
      lint_script(script_file_.shown, script_draft_.bytes, script_draft_.positions, diag_,
                  script_draft_.unread);
    const TuneNotesPositions* positions = tune_positions_ ? &*tune_positions_ : nullptr;
    if (tune_checks_ == Checks::stored)
      lint_tune(tune_file_.shown, data_.tune, diag_, positions);
    else if (tune_checks_ == Checks::draft)
      lint_tune(tune_file_.shown, tune_draft_, diag_, positions);
  }

  const std::string& dir_;
  PresentationData& data_;
  Diagnostics& diag_;
  std::vector<uint8_t> manifest_bytes_;
  Manifest manifest_;
  std::vector<std::string> files_;  // show.toml, then the files in the order read
  bool picture_unread_ = false;     // the show has a picture that could not be read
  SourceFile script_file_, tune_file_;
  Checks script_checks_ = Checks::none, tune_checks_ = Checks::none;
  ScriptPositions script_positions_;
  ScriptDraft script_draft_;
  Tune tune_draft_;
  // Where tune.notes holds its count and records, for the tune's checks.
  std::optional<TuneNotesPositions> tune_positions_;
};

}  // namespace

// On false, data may already hold the built-in presentation with some parts of the folder applied,
// so the caller should not use it.
bool build_show_folder(const std::string& dir, PresentationData& data, Diagnostics& diag) {
  return FolderBuilder(dir, data, diag).build();
}

}  // namespace marquee::authoring
