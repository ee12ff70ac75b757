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

#ifdef MARQUEE_HAVE_WEB_PLAYER

// The web player's files, embedded from the web preset's output.
std::span<const uint8_t> web_page_html();
std::span<const uint8_t> web_marquee_web_js();
std::span<const uint8_t> web_marquee_web_wasm();
std::span<const uint8_t> web_page_js();
std::span<const uint8_t> web_audio_worklet_js();

namespace {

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

}  // namespace

bool have_web_player() { return true; }

bool make_html_page(std::span<const uint8_t> presentation_file, std::string& html,
                    std::string& error) {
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

#else

bool have_web_player() { return false; }

bool make_html_page(std::span<const uint8_t>, std::string&, std::string& error) {
  error =
      "this marquee-tool was built without the web player; install emscripten "
      "(scripts/install-deps.sh), build the web preset (cmake --preset web && cmake --build "
      "--preset web) and rebuild marquee-tool";
  return false;
}

#endif

}  // namespace marquee::authoring
