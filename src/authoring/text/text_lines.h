// Line-based text formats: lines split at LF, CR LF or CR, counted from 1,
// with the blank-separated tokens of each and their columns.
#pragma once

#include <string_view>
#include <vector>

namespace marquee::authoring {

struct TextLine {
  int number = 0;
  std::string_view text;  // without its line break
};

inline std::vector<TextLine> split_lines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  int number = 1;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    if (i < text.size() || start < text.size())
      lines.push_back({number, text.substr(start, i - start)});
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
    ++number;
  }
  return lines;
}

struct Token {
  int column = 0;  // from 1
  std::string_view text;
};

// The tokens of a line up to a ';' comment.
inline std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size() && line[i] != ';') {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';') ++i;
    tokens.push_back({static_cast<int>(start) + 1, line.substr(start, i - start)});
  }
  return tokens;
}

}  // namespace marquee::authoring
