#include "authoring/html_page.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "core/metadata.h"
#include "core/presentation.h"
#include "core/presentation_codec.h"

namespace marquee::authoring {

// The web player's files, embedded from the web preset's output at build
// time; each is empty when no web player had been built.
std::span<const uint8_t> web_page_html();
std::span<const uint8_t> web_marquee_web_js();
std::span<const uint8_t> web_marquee_web_wasm();
std::span<const uint8_t> web_page_js();
std::span<const uint8_t> web_audio_worklet_js();

namespace {

// The element of page.html that carries the presentation.
constexpr std::string_view k_show_element =
    "<script id=\"marquee-show\" type=\"application/octet-stream\">";

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char k_digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += k_digits[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out += k_digits[(v >> 18) & 63];
    out += k_digits[(v >> 12) & 63];
    out += rest == 2 ? k_digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Script text inside <script>: the HTML parser ends the element at the
// first "</script" and treats "<!--" specially, whatever the JavaScript
// means by them. Both only occur in strings, regular expressions and
// comments, where "<\/" and "<\!" read the same.
std::string script_safe(std::string_view js) {
  std::string out;
  out.reserve(js.size());
  for (std::size_t i = 0; i < js.size(); ++i) {
    out += js[i];
    if (js[i] != '<' || i + 1 >= js.size()) continue;
    const std::string_view next = js.substr(i + 1);
    if (next.starts_with("!--")) {
      out += '\\';
    } else if (next.size() >= 7 && next[0] == '/') {
      std::string word(next.substr(1, 6));
      for (char& c : word) c = static_cast<char>(c | 0x20);
      if (word == "script") out += '\\';
    }
  }
  return out;
}

// The presentation as a zlib stream, the form the page's
// DecompressionStream("deflate") unpacks.
bool deflate_bytes(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  out.resize(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), Z_BEST_COMPRESSION) !=
      Z_OK)
    return false;
  out.resize(size);
  return true;
}

struct Part {
  std::string_view placeholder;
  std::string text;
};

// Text as HTML reads it back unchanged, in an element or an attribute:
// the characters that start markup, entities or attribute values become
// character references.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The template with each placeholder replaced once, in one pass, so that
// nothing a part holds is taken for a placeholder.
template <std::size_t N>
std::string fill(std::string_view page, const std::array<Part, N>& parts) {
  std::string out;
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t best = std::string_view::npos;
    const Part* found = nullptr;
    for (const Part& p : parts) {
      const std::size_t i = page.find(p.placeholder, at);
      if (i < best) {
        best = i;
        found = &p;
      }
    }
    if (found == nullptr) break;
    out.append(page.substr(at, best - at));
    out.append(found->text);
    at = best + found->placeholder.size();
  }
  if (at < page.size()) out.append(page.substr(at));
  return out;
}

// The bytes a base64 text stands for; false at a character that is none
// of its digits or at padding that does not end the text.
bool from_base64(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (v < 0 || padding > 0) return false;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return padding <= 2;
}

}  // namespace

bool have_web_player() {
  return !web_page_html().empty() && !web_marquee_web_js().empty() &&
         !web_marquee_web_wasm().empty() && !web_page_js().empty() &&
         !web_audio_worklet_js().empty();
}

bool is_html_page(std::span<const uint8_t> bytes) {
  constexpr std::string_view k_doctype = "<!doctype html";
  if (bytes.size() < k_doctype.size()) return false;
  for (std::size_t i = 0; i < k_doctype.size(); ++i)
    if ((bytes[i] | 0x20) != (k_doctype[i] | 0x20)) return false;
  return true;
}

bool read_html_page(std::span<const uint8_t> page, std::vector<uint8_t>& presentation_file,
                    std::string& error) {
  const std::string_view text = as_text(page);
  const std::size_t open = text.find(k_show_element);
  const std::size_t begin = open == std::string_view::npos ? open : open + k_show_element.size();
  const std::size_t end = begin == std::string_view::npos ? begin : text.find("</script>", begin);
  if (end == std::string_view::npos) {
    error = "not a page that 'marquee-tool build --html' wrote: it carries no presentation";
    return false;
  }
  std::vector<uint8_t> packed;
  const char* damaged = "the page's presentation is damaged; build the page again";
  if (!from_base64(text.substr(begin, end - begin), packed)) {
    error = damaged;
    return false;
  }
  // One byte more than a presentation file has tells a stream that holds
  // more from one that holds exactly one file.
  presentation_file.assign(k_presentation_file_bytes + 1, 0);
  uLongf size = static_cast<uLongf>(presentation_file.size());
  const int status =
      uncompress(presentation_file.data(), &size, packed.data(), static_cast<uLong>(packed.size()));
  if (status != Z_OK || size != k_presentation_file_bytes) {
    presentation_file.clear();
    error = damaged;
    return false;
  }
  presentation_file.resize(size);
  return true;
}

bool make_html_page(std::span<const uint8_t> presentation_file, std::string& html,
                    std::string& error) {
  if (!have_web_player()) {
    error =
        "this marquee-tool was built without the web player; install emscripten "
        "(scripts/install-deps.sh), build the web preset (cmake --preset web && cmake --build "
        "--preset web), then build marquee-tool again (cmake --build --preset default)";
    return false;
  }
  // The page plays what it carries, so it carries only a presentation
  // that the player will take.
  auto check = std::make_unique<PresentationData>();
  std::string why;
  if (!decode_presentation(presentation_file, *check, why)) {
    error = "not a presentation file: " + why;
    return false;
  }
  std::vector<uint8_t> packed_show, packed_player;
  if (!deflate_bytes(presentation_file, packed_show) ||
      !deflate_bytes(web_marquee_web_wasm(), packed_player)) {
    error = "could not compress the presentation for the page";
    return false;
  }
  // The page is named by the show: the tab's title, and the start screen
  // over the picture.
  const std::string caption = show_caption(check->metadata);
  const std::string_view author = check->metadata.author();
  const std::array<Part, 8> parts = {{
      {"@MARQUEE_TITLE@", html_escaped(caption.empty() ? "Marquee" : caption)},
      {"@MARQUEE_SHOW_TITLE@", html_escaped(check->metadata.title())},
      {"@MARQUEE_SHOW_AUTHOR@", author.empty() ? "" : "by " + html_escaped(author)},
      {"@MARQUEE_SHOW@", base64(packed_show)},
      {"@MARQUEE_WASM@", base64(packed_player)},
      {"@MARQUEE_MODULE@", script_safe(as_text(web_marquee_web_js()))},
      {"@MARQUEE_WORKLET@", base64(web_audio_worklet_js())},
      {"@MARQUEE_PAGE@", script_safe(as_text(web_page_js()))},
  }};
  html = fill(as_text(web_page_html()), parts);
  return true;
}

}  // namespace marquee::authoring
