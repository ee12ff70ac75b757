// The little JSON the studio speaks: strings written safely for any bytes,
// and a strict reader for the small objects the page sends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marquee::studio {

// text as a JSON string, quotes included. Bytes that are not UTF-8 become
// U+FFFD, so that the result is always valid JSON.
std::string json_string(std::string_view text);
// Whether text is UTF-8 throughout (no stray or overlong bytes, no
// surrogates).
bool is_utf8(std::string_view text);

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  // The member called name, or nullptr.
  const JsonValue* member(const std::string& name) const;
};

// Reads one JSON value that is all of text (white space around it aside),
// nested at most 32 deep. False with what is wrong in error.
bool parse_json(std::string_view text, JsonValue& value, std::string& error);

}  // namespace marquee::studio
