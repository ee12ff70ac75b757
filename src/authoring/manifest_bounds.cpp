#include "authoring/manifest_bounds.h"

#include <cstdint>
#include <vector>

#include "authoring/text/text_util.h"

namespace marquee::authoring {

namespace {

// Walks the text once, as far as TOML's structure goes: comments and
// strings are skipped whole, a key is counted part by part from its first
// part to its '=' (or a table header's ']'), and each '[' or '{' of a value
// opens one level until its ']' or '}'.
class BoundsScan {
 public:
  BoundsScan(const std::string& path, std::string_view text, Diagnostics& diag)
      : path_(path), text_(text), diag_(diag) {}

  bool run() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '#') {
        while (i_ < text_.size() && text_[i_] != '\n') step();
      } else if (c == '\n') {
        if (!end_key()) return false;
        step();
        // A value goes on to the next line only inside an array.
        if (open_.empty()) {
          expect_key_ = true;
          header_ = false;
        }
      } else if (c == '"' || c == '\'') {
        if (expect_key_) begin_part();
        skip_string(c);
      } else if (!(expect_key_ ? key_char(c) : value_char(c))) {
        return false;
      }
    }
    return end_key();
  }

 private:
  // One byte on; lines end at LF and columns count characters, not the
  // continuation bytes of UTF-8.
  void step() {
    const auto b = static_cast<uint8_t>(text_[i_]);
    if (b == '\n') {
      ++line_;
      column_ = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column_;
    }
    ++i_;
  }

  bool at(std::string_view s) const { return text_.substr(i_, s.size()) == s; }

  // A string whose first quote is at i_: basic ("...", with \ escapes) or
  // literal ('...'), on one line, or multi-line between three quotes.
  void skip_string(char quote) {
    const std::string three(3, quote);
    const bool multi_line = at(three);
    for (int k = 0; k < (multi_line ? 3 : 1); ++k) step();
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (quote == '"' && c == '\\') {
        step();
        if (i_ < text_.size()) step();
        continue;
      }
      if (multi_line && at(three)) {
        // Up to two quotes more may stand right before the closing three.
        int quotes = 0;
        while (i_ < text_.size() && text_[i_] == quote && quotes < 5) {
          step();
          ++quotes;
        }
        return;
      }
      if (!multi_line && (c == quote || c == '\n')) {
        if (c == quote) step();
        return;
      }
      step();
    }
  }

  void begin_part() {
    if (parts_ > 0) return;
    parts_ = 1;
    key_line_ = line_;
    key_column_ = column_;
  }

  bool end_key() {
    const uint64_t parts = parts_;
    parts_ = 0;
    if (parts <= static_cast<uint64_t>(k_manifest_max_key_parts)) return true;
    diag_.error({path_, key_line_, key_column_},
                "this key has " + with_commas(parts) + " dotted parts, more than the " +
                    std::to_string(k_manifest_max_key_parts) +
                    " a key of show.toml can have; its keys are single words under a [table] "
                    "header, such as font_code under [scroll]");
    return false;
  }

  bool open(char bracket) {
    if (open_.size() == static_cast<std::size_t>(k_manifest_max_depth)) {
      diag_.error({path_, line_, column_},
                  "arrays and inline tables are nested more than " +
                      std::to_string(k_manifest_max_depth) +
                      " deep here; show.toml's values nest two deep at most (glyph_colours)");
      return false;
    }
    open_.push_back(bracket);
    step();
    return true;
  }

  // The ']' or '}' at i_, which closes the innermost level when it opened
  // with opening.
  void close(char opening) {
    if (!open_.empty() && open_.back() == opening) open_.pop_back();
    step();
  }

  bool key_char(char c) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r': break;
      case '.':
        begin_part();
        ++parts_;
        break;
      case '=':
        if (!end_key()) return false;
        expect_key_ = false;
        break;
      case '[':
        // A table header opens a line; its brackets are no array.
        if (open_.empty() && parts_ == 0 && !header_) {
          header_ = true;
          step();
          if (i_ < text_.size() && text_[i_] == '[') step();
          return true;
        }
        break;
      case ']':
        if (header_) {
          if (!end_key()) return false;
          header_ = false;
        }
        break;
      case '}':
        // An empty inline table, {}.
        if (!end_key()) return false;
        close('{');
        expect_key_ = false;
        return true;
      default: begin_part(); break;
    }
    step();
    return true;
  }

  bool value_char(char c) {
    switch (c) {
      case '[': return open('[');
      case '{':
        if (!open('{')) return false;
        expect_key_ = true;
        return true;
      case ']': close('['); return true;
      case '}': close('{'); return true;
      case ',':
        // The next key of an inline table.
        if (!open_.empty() && open_.back() == '{') expect_key_ = true;
        break;
      default: break;
    }
    step();
    return true;
  }

  const std::string& path_;
  std::string_view text_;
  Diagnostics& diag_;
  std::size_t i_ = 0;
  int line_ = 1, column_ = 1;
  bool expect_key_ = true;  // else inside a value
  bool header_ = false;     // between a table header's brackets
  uint64_t parts_ = 0;      // of the key being read; 0 before its first
  int key_line_ = 0, key_column_ = 0;
  std::vector<char> open_;  // the '[' and '{' of the value, innermost last
};

}  // namespace

bool check_manifest_bounds(const std::string& path, std::string_view text, Diagnostics& diag) {
  if (text.size() > k_manifest_max_bytes) {
    diag.error({path, 0, 0}, "show.toml is " + with_commas(text.size()) + " bytes, more than the " +
                                 with_commas(k_manifest_max_bytes) +
                                 " a show.toml can be; it holds the show's settings, and the "
                                 "script, tune and pictures go in files of their own");
    return false;
  }
  return BoundsScan(path, text, diag).run();
}

}  // namespace marquee::authoring
