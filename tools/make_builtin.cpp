// Build step: assembles the built-in presentation file from its sources.
//   make_builtin OUT.mqp BANK0.txt PICTURE.bin SCRIPT.txt CLOSING_LINE.txt
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/presentation.h"
#include "core/presentation_codec.h"
#include "files/atomic_file.h"
#include "files/read_file.h"
#include "font_source.h"

using namespace marquee;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "make_builtin: %s\n", what.c_str());
  return 1;
}

// A text file's content without the one line ending an editor leaves at its
// end.
std::string strip_newline(std::string s) {
  if (s.empty() || s.back() != '\n') return s;
  s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// The built-in texts are plain printable ASCII: each byte is shown as the
// glyph with its number, so a tab, a line break or a UTF-8 sequence would
// appear as code-page-437 symbols. Returns the offset of the first other
// byte, or npos.
size_t first_unprintable(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) > 0x7E)
      return i;
  return std::string::npos;
}

// The built-in script carries no command but its closing [END]: every other
// "[" must be the "[[" that displays one.
size_t first_command(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '[') continue;
    if (i + 1 < s.size() && s[i + 1] == '[') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: make_builtin OUT.mqp BANK0.txt PICTURE.bin SCRIPT.txt CLOSING_LINE.txt\n");
    return 2;
  }
  auto owned = std::make_unique<PresentationData>();  // start values of the built-in show
  PresentationData& data = *owned;
  std::string text, error;
  std::vector<uint8_t> bytes;

  if (!tools::read_text_file(argv[2], text, error) ||
      !tools::parse_glyph_text(argv[2], text, 16, bytes, error))
    return fail(error);
  std::memcpy(data.font_banks[0].data(), bytes.data(), k_font_bank_bytes);

  if (!files::read_whole_file(argv[3], bytes, error)) return fail(error);
  if (bytes.size() != 768 + 64000)
    return fail(std::string(argv[3]) + ": a picture is 64,768 bytes");
  std::memcpy(data.picture.palette.data(), bytes.data(), 768);
  std::memcpy(data.picture.pixels.data(), bytes.data() + 768, 64000);

  if (!tools::read_text_file(argv[4], text, error)) return fail(error);
  const std::string script = strip_newline(text);
  if (script.size() != 864 || script.compare(script.size() - 5, 5, "[END]") != 0)
    return fail(std::string(argv[4]) + ": the script must be 864 bytes ending in [END], is " +
                std::to_string(script.size()));
  const std::string body = script.substr(0, script.size() - 5);
  if (const size_t at = first_unprintable(body); at != std::string::npos)
    return fail(std::string(argv[4]) + ": byte " + std::to_string(at + 1) +
                " is not printable ASCII; write the script in plain ASCII on one line");
  if (const size_t at = first_command(body); at != std::string::npos)
    return fail(
        std::string(argv[4]) + ": byte " + std::to_string(at + 1) +
        " opens a command; the built-in script has none but its [END] (write [[ for a bracket)");
  std::memcpy(data.scroll_text.data(), script.data(), script.size());

  if (!tools::read_text_file(argv[5], text, error)) return fail(error);
  std::string line = strip_newline(text);
  if (line.size() > 64)
    return fail(std::string(argv[5]) + ": the closing line has " + std::to_string(line.size()) +
                " characters, at most 64 fit");
  if (const size_t at = first_unprintable(line); at != std::string::npos)
    return fail(std::string(argv[5]) + ": character " + std::to_string(at + 1) +
                " is not printable ASCII");
  line.resize(64, ' ');
  for (size_t i = 0; i < 64; ++i)
    data.closing_line[i] = static_cast<uint8_t>(line[i]) ^ k_closing_line_key;

  const std::vector<uint8_t> file = encode_presentation(data);
  if (!files::write_file_atomically(argv[1], file, error)) return fail(error);
  return 0;
}
