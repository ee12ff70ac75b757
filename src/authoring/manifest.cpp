#include "authoring/manifest.h"

#include <toml++/toml.h>

#include <filesystem>
#include <set>

#include "authoring/manifest_bounds.h"
#include "authoring/show_names.h"
#include "authoring/text/text_util.h"
#include "core/metadata.h"

namespace marquee::authoring {

namespace {

namespace fs = std::filesystem;

// Worded to follow "not" in a message, as in "must be a string, not an array". The default covers
// dates, times and the two combined.
std::string type_name(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "a whole number";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "true or false";
    default: return "a date or time";
  }
}

// Both ends are allowed. The limits and the width also go into the message, as in "[band] row =
// 70000 does not fit its 16-bit field (0..65535)".
struct Range {
  int64_t min, max;
  const char* width;  // "8-bit", "16-bit", "signed 16-bit"
};
constexpr Range k_u8{0, 255, "8-bit"};
constexpr Range k_u16{0, 65535, "16-bit"};
constexpr Range k_i16{-32768, 32767, "signed 16-bit"};

class Reader {
 public:
  Reader(const std::string& path, Manifest& manifest, Diagnostics& diag)
      : path_(path), manifest_(manifest), diag_(diag) {}

  SourcePosition at(const toml::source_region& r) const {
    return {path_, static_cast<int>(r.begin.line), static_cast<int>(r.begin.column)};
  }

  // A key whose value an error refused: nothing that depends on it is
  // checked, so that one mistake is one message.
  void refuse(const std::string& name) { manifest_.unread.insert(name); }

  // Reports keys of t not in known; section names the table in messages.
  void unknown_keys(const toml::table& t, std::initializer_list<std::string_view> known,
                    const std::string& section) {
    for (auto&& [key, value] : t) {
      bool ok = false;
      for (std::string_view k : known) ok = ok || key.str() == k;
      if (ok) continue;
      std::string list;
      for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      // An unknown key is an error rather than ignored, so a misspelt key cannot silently leave a
      // setting out. The known keys are listed to help find the right one.
      diag_.error(at(key.source()), "unknown key '" + std::string(key.str()) + "' in " + section +
                                        "; the keys there are " + list);
    }
  }

  // A whole number in the field's range, at node n named name.
  std::optional<int64_t> integer(const toml::node& n, const std::string& name, Range r) {
    // Only a TOML integer passes: 3.0 is refused as a number with a fraction.
    const auto* v = n.as_integer();
    if (v == nullptr) {
      diag_.error(at(n.source()), name + " must be a whole number, not " + type_name(n));
      return std::nullopt;
    }
    const int64_t x = v->get();
    // The check is made on the full 64-bit value. The callers' casts to narrower types lose
    // nothing only because of it.
    if (x < r.min || x > r.max) {
      diag_.error(at(n.source()), name + " = " + std::to_string(x) + " does not fit its " +
                                      r.width + " field (" + std::to_string(r.min) + ".." +
                                      std::to_string(r.max) + ")");
      return std::nullopt;
    }
    return x;
  }

  template <typename T>
  void number(const toml::table& t, std::string_view key, const std::string& section, Range r,
              Key<T>& out) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return;
    if (auto x = integer(*n, section + " " + std::string(key), r))
      out = Located<T>{static_cast<T>(*x), at(n->source())};
    else
      refuse(section + " " + std::string(key));
  }

  void string(const toml::table& t, std::string_view key, const std::string& section,
              Key<std::string>& out) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return;
    if (const auto* s = n->as_string()) {
      out = Located<std::string>{s->get(), at(n->source())};
      return;
    }
    diag_.error(at(n->source()),
                section + " " + std::string(key) + " must be a string, not " + type_name(*n));
    refuse(section + " " + std::string(key));
  }

  // A routine or mode by its name or its number.
  template <typename Names>
  void named(const toml::table& t, std::string_view key, const std::string& section,
             const Names& names, Key<uint8_t>& out) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return;
    const std::string what = section + " " + std::string(key);
    if (const auto* s = n->as_string()) {
      if (auto v = value_named(names, s->get())) {
        out = Located<uint8_t>{*v, at(n->source())};
        return;
      }
      std::string list;
      for (const auto& entry : names) list += (list.empty() ? "" : ", ") + quoted(entry);
      diag_.error(at(n->source()), what + " has no routine or mode named '" + s->get() +
                                       "'; give one of " + list + ", or a number 0..255");
      refuse(what);
      return;
    }
    if (auto x = integer(*n, what, k_u8))
      out = Located<uint8_t>{static_cast<uint8_t>(*x), at(n->source())};
    else
      refuse(what);
  }

  // The two overloads let the loop in named list a table of plain strings and a table of
  // NamedValue entries with the same code.
  static std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }
  static std::string quoted(const NamedValue& v) { return "\"" + std::string(v.name) + "\""; }

  const toml::table* section(const toml::table& root, std::string_view name) {
    const toml::node* n = root.get(name);
    if (n == nullptr) return nullptr;
    if (const auto* t = n->as_table()) return t;
    diag_.error(at(n->source()), std::string(name) + " must be a table ([" + std::string(name) +
                                     "]), not " + type_name(*n));
    refuse("[" + std::string(name) + "]");
    return nullptr;
  }

  void read(const toml::table& root) {
    unknown_keys(root, {"show", "picture", "cycle", "band", "scroll", "tune", "fonts"},
                 "show.toml (its tables are [show], [picture], [[cycle]], [band], [scroll], "
                 "[tune] and [fonts])");
    if (const toml::table* t = section(root, "show")) show(*t);
    if (const toml::table* t = section(root, "picture")) picture(*t);
    cycles(root);
    if (const toml::table* t = section(root, "band")) band(*t);
    if (const toml::table* t = section(root, "scroll")) scroll(*t);
    if (const toml::table* t = section(root, "tune")) {
      unknown_keys(*t, {"file"}, "[tune]");
      string(*t, "file", "[tune]", manifest_.tune_file);
    }
    if (const toml::table* t = section(root, "fonts")) {
      unknown_keys(*t, {"bank0", "bank1", "bank2", "bank3", "bank4"}, "[fonts]");
      for (int i = 0; i < 5; ++i)
        string(*t, "bank" + std::to_string(i), "[fonts]", manifest_.fonts[i]);
    }
  }

  void show(const toml::table& t) {
    unknown_keys(t,
                 {"title", "author", "startup_effect", "opening_transition", "closing_transition",
                  "closing_line"},
                 "[show]");
    names(t);
    named(t, "startup_effect", "[show]", k_startup_effect_names, manifest_.startup_effect);
    named(t, "opening_transition", "[show]", k_transition_names, manifest_.opening_transition);
    named(t, "closing_transition", "[show]", k_transition_names, manifest_.closing_transition);
    string(t, "closing_line", "[show]", manifest_.closing_line);
  }

  // The show's title and author, as the presentation file's metadata
  // record holds them.
  void names(const toml::table& t) {
    string(t, "title", "[show]", manifest_.title);
    string(t, "author", "[show]", manifest_.author);
    bool ok = true;
    for (auto [key, name] :
         {std::pair{&manifest_.title, "title"}, std::pair{&manifest_.author, "author"}}) {
      if (!*key) continue;
      if (const auto fault = name_fault((*key)->value)) {
        diag_.error((*key)->where, std::string("[show] ") + name + " " +
                                       describe_name_fault(*fault) +
                                       "; write it on one line, without control characters");
        *key = std::nullopt;
        ok = false;
      }
    }
    if (!ok) return;
    const std::size_t title = manifest_.title ? manifest_.title->value.size() : 0;
    const std::size_t author = manifest_.author ? manifest_.author->value.size() : 0;
    if (title + 1 + author <= k_metadata_bytes) return;
    const Located<std::string>& last = manifest_.author ? *manifest_.author : *manifest_.title;
    const std::size_t over = title + 1 + author - k_metadata_bytes;
    diag_.error(last.where, "[show] title and author need " + with_commas(title + 1 + author) +
                                " bytes in the presentation file (their UTF-8 and a NUL between "
                                "them), more than its " +
                                with_commas(k_metadata_bytes) + "; shorten them by " +
                                with_commas(over) + (over == 1 ? " byte" : " bytes"));
    manifest_.title = manifest_.author = std::nullopt;
  }

  void picture(const toml::table& t) {
    unknown_keys(t, {"file", "palette_overrides"}, "[picture]");
    string(t, "file", "[picture]", manifest_.picture_file);
    const toml::node* n = t.get("palette_overrides");
    if (n == nullptr) return;
    const std::string what = "[picture] palette_overrides";
    const auto* list = n->as_array();
    if (list == nullptr) {
      diag_.error(at(n->source()),
                  what + " must be an array of [entry, r, g, b], not " + type_name(*n));
      refuse(what);
      return;
    }
    for (const toml::node& item : *list) {
      const auto* four = item.as_array();
      if (four == nullptr || four->size() != 4) {
        diag_.error(at(item.source()),
                    what + " holds [entry, r, g, b] arrays of four whole numbers 0..255");
        refuse(what);
        continue;
      }
      Located<std::array<uint8_t, 4>> o{{}, at(item.source())};
      bool ok = true;
      for (std::size_t i = 0; i < 4; ++i) {
        auto x = integer(*four->get(i), what, k_u8);
        ok = ok && x.has_value();
        if (x) o.value[i] = static_cast<uint8_t>(*x);
      }
      if (ok)
        manifest_.palette_overrides.push_back(o);
      else
        refuse(what);
    }
  }

  void cycles(const toml::table& root) {
    const toml::node* n = root.get("cycle");
    if (n == nullptr) return;
    const auto* list = n->as_array();
    if (list == nullptr || !list->is_array_of_tables()) {
      diag_.error(at(n->source()),
                  "cycle must be a list of [[cycle]] tables, one for each cycle slot");
      refuse("[[cycle]]");
      return;
    }
    if (list->size() > 16) {
      diag_.error(at(list->get(16)->source()),
                  "there are " + std::to_string(list->size()) +
                      " [[cycle]] tables, but the show has 16 cycle slots; remove " +
                      std::to_string(list->size() - 16));
      refuse("[[cycle]]");
      return;
    }
    std::set<int> taken;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const toml::table& t = *list->get(i)->as_table();
      const std::string what = "[[cycle]]";
      unknown_keys(t, {"slot", "first", "last", "speed", "mode", "counter"}, what);
      ManifestCycle c;
      c.where = at(t.source());
      c.slot = {static_cast<uint8_t>(i), c.where};
      c.speed = {0, c.where};
      c.mode = {0, c.where};
      c.counter = {0, c.where};
      Key<uint8_t> slot, first, last, speed, mode, counter;
      number(t, "slot", what, Range{0, 15, "slot number"}, slot);
      number(t, "first", what, k_u8, first);
      number(t, "last", what, k_u8, last);
      number(t, "speed", what, k_u8, speed);
      named(t, "mode", what, k_cycle_mode_names, mode);
      number(t, "counter", what, k_u8, counter);
      if (slot) c.slot = *slot;
      for (auto [key, value] : {std::pair{"first", &first}, {"last", &last}})
        if (!*value && t.get(key) == nullptr)
          diag_.error(c.where, what + " needs '" + key + "', the palette entry where its range " +
                                   (std::string_view(key) == "first" ? "starts" : "ends"));
      // A cycle whose slot or range could not be read is left out; one
      // whose speed or mode could not be read keeps a stand-in.
      if (!first || !last || (!slot && t.get("slot") != nullptr)) {
        refuse(what);
        continue;
      }
      if (t.get("speed") != nullptr && !speed) c.unread.insert("speed");
      if (t.get("mode") != nullptr && !mode) c.unread.insert("mode");
      c.first = *first;
      c.last = *last;
      if (speed) c.speed = *speed;
      if (mode) c.mode = *mode;
      if (counter) c.counter = *counter;
      if (!taken.insert(c.slot.value).second) {
        diag_.error(c.slot.where, "cycle slot " + std::to_string(c.slot.value) +
                                      " is given twice; give each [[cycle]] its own slot");
        refuse(what);
        continue;
      }
      manifest_.cycles.push_back(c);
    }
  }

  void band(const toml::table& t) {
    unknown_keys(t, {"row", "top", "bottom", "left", "right", "motion"}, "[band]");
    number(t, "row", "[band]", k_u16, manifest_.band_row);
    number(t, "top", "[band]", k_u16, manifest_.band_top);
    number(t, "bottom", "[band]", k_u16, manifest_.band_bottom);
    number(t, "left", "[band]", k_u16, manifest_.band_left);
    number(t, "right", "[band]", k_u16, manifest_.band_right);
    named(t, "motion", "[band]", k_band_motion_names, manifest_.band_motion);
  }

  void scroll(const toml::table& t) {
    const std::string s = "[scroll]";
    unknown_keys(t,
                 {"script", "end_mark", "step_pixels", "pixels_since_glyph", "font_code",
                  "double_height", "glyph_colours", "protected_colours", "gradients"},
                 s);
    string(t, "script", s, manifest_.script);
    string(t, "gradients", s, manifest_.gradients);
    if (const toml::node* n = t.get("end_mark")) {
      if (const auto* b = n->as_boolean()) {
        manifest_.end_mark = Located<bool>{b->get(), at(n->source())};
      } else {
        diag_.error(at(n->source()), s + " end_mark must be true or false, not " + type_name(*n));
        refuse(s + " end_mark");
      }
    }
    number(t, "step_pixels", s, k_u16, manifest_.step_pixels);
    number(t, "pixels_since_glyph", s, k_i16, manifest_.pixels_since_glyph);
    number(t, "font_code", s, k_u8, manifest_.font_code);
    if (const toml::node* n = t.get("double_height")) {
      if (const auto* b = n->as_boolean())
        manifest_.double_height =
            Located<uint8_t>{static_cast<uint8_t>(b->get() ? 1 : 0), at(n->source())};
      else if (n->is_integer())
        number(t, "double_height", s, k_u8, manifest_.double_height);
      else {
        diag_.error(
            at(n->source()),
            s + " double_height must be true, false or a number 0..255, not " + type_name(*n));
        refuse(s + " double_height");
      }
    }
    glyph_colours(t);
    protected_colours(t);
    if (t.get("glyph_colours") != nullptr && !manifest_.glyph_colours) refuse(s + " glyph_colours");
    if (t.get("protected_colours") != nullptr && !manifest_.protected_colours)
      refuse(s + " protected_colours");
  }

  void glyph_colours(const toml::table& t) {
    const toml::node* n = t.get("glyph_colours");
    if (n == nullptr) return;
    const std::string what = "[scroll] glyph_colours";
    const char* shape = " must be one colour 0..255 or 32 rows of 8 colours";
    if (n->is_integer()) {
      if (auto x = integer(*n, what, k_u8))
        manifest_.glyph_colours =
            Located<std::vector<uint8_t>>{{static_cast<uint8_t>(*x)}, at(n->source())};
      return;
    }
    const auto* rows = n->as_array();
    if (rows == nullptr || rows->size() != 32) {
      diag_.error(at(n->source()),
                  what + shape + ", not " +
                      (rows ? std::to_string(rows->size()) + " rows" : type_name(*n)));
      return;
    }
    std::vector<uint8_t> colours;
    for (const toml::node& row_node : *rows) {
      const auto* row = row_node.as_array();
      if (row == nullptr || row->size() != 8) {
        diag_.error(at(row_node.source()), what + shape + "; this row does not hold 8");
        return;
      }
      for (const toml::node& c : *row) {
        auto x = integer(c, what, k_u8);
        if (!x) return;
        colours.push_back(static_cast<uint8_t>(*x));
      }
    }
    manifest_.glyph_colours = Located<std::vector<uint8_t>>{colours, at(n->source())};
  }

  void protected_colours(const toml::table& t) {
    const toml::node* n = t.get("protected_colours");
    if (n == nullptr) return;
    const std::string what = "[scroll] protected_colours";
    const auto* list = n->as_array();
    if (list == nullptr || list->size() > 8) {
      diag_.error(at(n->source()),
                  what + " must be an array of up to 8 colours, not " +
                      (list ? std::to_string(list->size()) + " of them" : type_name(*n)));
      return;
    }
    std::vector<uint16_t> colours;
    for (const toml::node& c : *list) {
      auto x = integer(c, what, k_u16);
      if (!x) return;
      colours.push_back(static_cast<uint16_t>(*x));
    }
    manifest_.protected_colours = Located<std::vector<uint16_t>>{colours, at(n->source())};
  }

 private:
  const std::string& path_;
  Manifest& manifest_;
  Diagnostics& diag_;
};

template <typename T>
FieldPlace key_place(const Manifest& m, const Key<T>& key, const std::string& name,
                     const std::string& key_name = "") {
  if (key) return {key->where, name};
  return {{m.path, 0, 0}, name, m.unread_key(key_name.empty() ? name : key_name)};
}

}  // namespace

FieldPlace Manifest::place_of(Field field, int index) const {
  auto slot_key = [&](const char* key) -> FieldPlace {
    const std::string name = "[[cycle]] slot " + std::to_string(index) + " " + key;
    for (const ManifestCycle& c : cycles) {
      if (c.slot.value != index) continue;
      const std::string_view k = key;
      if (k == "first") return {c.first.where, name};
      if (k == "last") return {c.last.where, name};
      if (k == "speed") return {c.speed.where, name, c.unread.count("speed") > 0};
      return {c.mode.where, name, c.unread.count("mode") > 0};
    }
    return {{path, 0, 0}, name};
  };
  switch (field) {
    case Field::startup_effect: return key_place(*this, startup_effect, "[show] startup_effect");
    case Field::opening_transition:
      return key_place(*this, opening_transition, "[show] opening_transition");
    case Field::closing_transition:
      return key_place(*this, closing_transition, "[show] closing_transition");
    case Field::cycle_first: return slot_key("first");
    case Field::cycle_last: return slot_key("last");
    case Field::cycle_speed: return slot_key("speed");
    case Field::cycle_mode: return slot_key("mode");
    case Field::note_count: return key_place(*this, tune_file, "the tune's note count");
    case Field::band_row: return key_place(*this, band_row, "[band] row");
    case Field::band_top: return key_place(*this, band_top, "[band] top");
    case Field::band_bottom: return key_place(*this, band_bottom, "[band] bottom");
    case Field::band_left: return key_place(*this, band_left, "[band] left");
    case Field::band_right: return key_place(*this, band_right, "[band] right");
    case Field::band_motion: return key_place(*this, band_motion, "[band] motion");
    case Field::glyph_colours: return key_place(*this, glyph_colours, "[scroll] glyph_colours");
    case Field::step_pixels: return key_place(*this, step_pixels, "[scroll] step_pixels");
    case Field::font_code: return key_place(*this, font_code, "[scroll] font_code");
    case Field::palette: {
      // The override that sets the entry, else the picture file.
      for (const auto& o : palette_overrides)
        if (o.value[0] == index / 3) return {o.where, "[picture] palette_overrides"};
      // Unread too when an override that could not be read may set it.
      FieldPlace p = key_place(*this, picture_file, "the picture's palette", "[picture] file");
      p.unread = p.unread || unread_key("[picture] palette_overrides");
      return p;
    }
    case Field::protected_colours:
      return key_place(*this, protected_colours,
                       "[scroll] protected_colours[" + std::to_string(index) + "]",
                       "[scroll] protected_colours");
  }
  return {{path, 0, 0}, "?"};
}

bool read_manifest(const std::string& path, std::string_view text, Manifest& out,
                   Diagnostics& diag) {
  out.path = path;
  const int errors_before = diag.error_count();
  if (!check_manifest_bounds(path, text, diag)) return false;
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    const toml::source_region& r = e.source();
    diag.error({path, static_cast<int>(r.begin.line), static_cast<int>(r.begin.column)},
               std::string(e.description()) +
                   " (show.toml is TOML: key = value lines under "
                   "[table] headers)");
    return false;
  }
  out.parsed = true;
  Reader(path, out, diag).read(root);
  return diag.error_count() == errors_before;
}

bool Manifest::unread_key(const std::string& name) const {
  return unread.count(name) > 0 || unread.count(name.substr(0, name.find(' '))) > 0;
}

// Accepts a relative name only if it still lies under dir once symbolic links and ".." are
// resolved. path is written only on success, and errors point at the place where the name was
// given.
bool resolve_manifest_path(const std::string& dir, const Located<std::string>& name,
                           std::string& path, Diagnostics& diag) {
  const fs::path p(name.value);
  // Absolute names are refused first because joining one to dir would discard dir.
  if (name.value.empty() || p.is_absolute()) {
    diag.error(name.where, "'" + name.value +
                               "' is not a path inside the show folder; give one relative to "
                               "the folder that holds show.toml");
    return false;
  }
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(dir), ec);
  // weakly_canonical resolves the part of the path that exists and tidies the rest by its text, so
  // a file that does not exist is not an error here.
  const fs::path full = fs::weakly_canonical(fs::absolute(dir) / p, ec);
  if (ec) {
    diag.error(name.where, "'" + name.value + "': " + ec.message());
    return false;
  }
  const fs::path inside = full.lexically_relative(root);
  // A path that has to climb out of root starts with "..": from /shows/a, the name "../b/x"
  // resolves to /shows/b/x and gives "../b/x" again. Whole components are compared, so a file
  // called "..notes" is accepted, and "art/../x" reduces to "x" and passes.
  if (inside.empty() || *inside.begin() == "..") {
    diag.error(name.where, "'" + name.value +
                               "' leads outside the show folder (symbolic links are followed); "
                               "keep the show's files inside the folder that holds show.toml");
    return false;
  }
  path = full.string();
  return true;
}

}  // namespace marquee::authoring
