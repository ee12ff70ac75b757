#include "host/studio/json.h"

#include <cstdlib>

namespace marquee::studio {

namespace {

// The length of the UTF-8 character at text[i], or 0 when none starts there.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  uint32_t c = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t k_least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < k_least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool document(JsonValue& value, std::string& error) {
    if (!read(value, 0)) {
      error = error_ + " at byte " + std::to_string(at_ + 1);
      return false;
    }
    blanks();
    if (at_ != text_.size()) {
      error = "more after the JSON value at byte " + std::to_string(at_ + 1);
      return false;
    }
    return true;
  }

 private:
  static constexpr int k_max_depth = 32;

  bool fail(const char* what) {
    error_ = what;
    return false;
  }
  void blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return fail("not JSON");
    at_ += w.size();
    return true;
  }

  bool read(JsonValue& v, int depth) {
    if (depth > k_max_depth) return fail("nested too deep");
    blanks();
    if (at_ >= text_.size()) return fail("a value is missing");
    const char c = text_[at_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = JsonValue::Kind::string;
      return string(v.string);
    }
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::Kind::boolean;
      v.boolean = c == 't';
      return word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = JsonValue::Kind::null;
      return word("null");
    }
    return number(v);
  }

  bool object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::object;
    ++at_;
    blanks();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      blanks();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"') return fail("a member name is missing");
      if (!string(name)) return false;
      blanks();
      if (at_ >= text_.size() || text_[at_] != ':') return fail("':' is missing");
      ++at_;
      JsonValue member;
      if (!read(member, depth + 1)) return false;
      if (v.object.count(name) != 0) return fail("a member is given twice");
      v.object.emplace(std::move(name), std::move(member));
      blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("',' or '}' is missing");
    }
  }

  bool array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::array;
    ++at_;
    blanks();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!read(item, depth + 1)) return false;
      v.array.push_back(std::move(item));
      blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("',' or ']' is missing");
    }
  }

  bool hex4(uint32_t& c) {
    if (at_ + 4 > text_.size()) return fail("a \\u escape is cut short");
    c = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      c <<= 4;
      if (h >= '0' && h <= '9')
        c |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        c |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        c |= static_cast<uint32_t>(h - 'A' + 10);
      else
        return fail("a \\u escape is not hexadecimal");
    }
    return true;
  }

  bool string(std::string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        const std::size_t n = utf8_length(text_, at_);
        if (n == 0) return fail("a string is not UTF-8");
        out.append(text_.substr(at_, n));
        at_ += n;
        continue;
      }
      if (++at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t c1 = 0;
          if (!hex4(c1)) return false;
          if (c1 >= 0xDC00 && c1 <= 0xDFFF) return fail("a lone surrogate in a string");
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            uint32_t c2 = 0;
            if (text_.substr(at_, 2) != "\\u" || (at_ += 2, !hex4(c2)) || c2 < 0xDC00 ||
                c2 > 0xDFFF)
              return fail("a lone surrogate in a string");
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          append_utf8(out, c1);
          break;
        }
        default: return fail("an unknown escape in a string");
      }
    }
    return fail("a string is not closed");
  }

  bool number(JsonValue& v) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < text_.size() && text_[at_] == '0')
      ++at_;
    else if (!digits())
      return fail("not JSON");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return fail("a number has no digits after its point");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return fail("a number has no digits in its exponent");
    }
    v.kind = JsonValue::Kind::number;
    v.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string json_string(std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += k_hex[c >> 4];
      out += k_hex[c & 15];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const std::size_t n = utf8_length(text, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      // U+2028 and U+2029 end a line in older JavaScript: written escaped.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

bool parse_json(std::string_view text, JsonValue& value, std::string& error) {
  value = JsonValue{};
  return Reader(text).document(value, error);
}

const JsonValue* JsonValue::member(const std::string& name) const {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace marquee::studio
