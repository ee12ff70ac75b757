#include "authoring/text/script_scan.h"

#include <algorithm>
#include <cstring>

#include "core/presentation.h"

namespace marquee::authoring {
namespace {

constexpr const char* k_group_letters = "CMPTS";

const char* sub_letters(uint8_t group) {
  switch (group) {
    case 'C': return "csdfl";
    case 'P': return "cr";
    case 'T': return "fdscigwlrtbmv";
    case 'S': return "bw";
    default: return nullptr;
  }
}

bool in_list(uint8_t letter, const char* list) {
  return letter != 0 && std::strchr(list, letter) != nullptr;
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool done() const { return next_ >= bytes_.size(); }
  std::size_t next() const { return next_; }
  // The index of the byte read, or nullopt past the end.
  std::optional<std::size_t> read() {
    if (done()) return std::nullopt;
    return next_++;
  }
  uint8_t at(std::size_t i) const { return bytes_[i]; }
  void back() { --next_; }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t next_ = 0;
};

// One argument: its first character whatever it is, then up to a "," or
// "]"; a "]" is left to be read again. The value counts the digits at the
// start of the first four characters, as the ArgumentBuffer keeps them.
bool read_argument(Reader& r, ScannedArgument& a) {
  const auto first = r.read();
  if (!first) return false;
  a.start = *first;
  while (true) {
    const auto i = r.read();
    if (!i) {
      a.complete = false;
      a.end = r.next();
      break;
    }
    const uint8_t c = r.at(*i);
    if (c == ',' || c == ']') {
      a.end = *i;
      if (c == ']') r.back();
      break;
    }
  }
  uint16_t value = 0;
  for (std::size_t i = a.start; i < std::min(a.end, a.start + 4); ++i) {
    const uint8_t c = r.at(i);
    if (c < '0' || c > '9') break;
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
  }
  a.value = value;
  return a.complete;
}

}  // namespace

int command_argument_count(uint8_t group, uint8_t sub, uint16_t first_argument) {
  switch (group) {
    case 'C': return sub == 'c' ? 5 : 2;
    case 'M': return 1;
    case 'P': return sub == 'c' ? 4 : 2;
    case 'S': return 1;
    case 'T':
      if (sub == 'i') return 2;
      if (sub == 'm') return 8;
      if (sub == 'g') return 1 + PatternSizes[std::min<uint16_t>(first_argument, 8)];
      return 1;
    default: return 0;
  }
}

ScriptScan scan_script(std::span<const uint8_t> bytes) {
  ScriptScan scan;
  Reader r(bytes);
  while (const auto at = r.read()) {
    if (r.at(*at) != '[') continue;
    ScannedCommand cmd;
    cmd.start = *at;
    const auto d = r.read();
    if (!d) break;
    const uint8_t letter = r.at(*d);
    if (letter == '[') continue;
    if (letter == 'E') {
      bool ended = true;
      for (const char expected : {'N', 'D', ']'}) {
        const auto e = r.read();
        if (!e) {
          cmd.ran_out = true;
          ended = false;
          break;
        }
        if (r.at(*e) != static_cast<uint8_t>(expected)) {
          cmd.event = ScriptEvent::broken_end;
          cmd.mismatch = *e;
          ended = false;
          break;
        }
      }
      if (ended) {
        scan.end = r.next();
        return scan;
      }
      if (!cmd.ran_out) scan.commands.push_back(cmd);
      if (cmd.ran_out) break;
      continue;
    }
    cmd.group = letter;
    if (!in_list(letter, k_group_letters)) {
      cmd.event = ScriptEvent::unknown_group;
      scan.commands.push_back(cmd);
      continue;
    }
    const auto s = r.read();
    if (!s) {
      cmd.ran_out = true;
      scan.commands.push_back(cmd);
      break;
    }
    cmd.sub = r.at(*s);
    const char* subs = sub_letters(letter);
    if (subs != nullptr) {
      if (!in_list(cmd.sub, subs)) {
        cmd.event = ScriptEvent::unknown_sub;
        scan.commands.push_back(cmd);
        continue;
      }
      const auto sep = r.read();
      if (!sep) {
        cmd.ran_out = true;
        scan.commands.push_back(cmd);
        break;
      }
      cmd.separator = *sep;
    } else {
      cmd.separator = *s;  // M has no sub-letter: this was its separator
    }
    int count = -1;
    for (int n = 0; count < 0 || n < count; ++n) {
      ScannedArgument a;
      const bool whole = read_argument(r, a);
      if (!whole) {
        cmd.ran_out = true;
        if (a.start < bytes.size() && a.end > a.start) cmd.arguments.push_back(a);
        break;
      }
      cmd.arguments.push_back(a);
      if (n == 0) count = command_argument_count(letter, cmd.sub, a.value);
    }
    if (!cmd.ran_out) {
      const auto close = r.read();
      if (close)
        cmd.close = *close;
      else
        cmd.ran_out = true;
    }
    scan.commands.push_back(cmd);
    if (cmd.ran_out) break;
  }
  return scan;
}

}  // namespace marquee::authoring
