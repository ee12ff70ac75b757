// The page maker: one file holding the page, the player and the
// presentation, compressed; a file that is not a presentation is refused;
// without the web player it says how to get one. The page reader gives the
// presentation back, and refuses a page whose presentation is damaged.
#include "authoring/html_page.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"

namespace {

using marquee::authoring::have_web_player;
using marquee::authoring::is_html_page;
using marquee::authoring::make_html_page;
using marquee::authoring::read_html_page;

// The text of the element <script id="ID" ...>TEXT</script>.
std::string element_text(const std::string& html, const std::string& id) {
  const std::size_t open = html.find("<script id=\"" + id + "\"");
  if (open == std::string::npos) return {};
  const std::size_t begin = html.find('>', open) + 1;
  return html.substr(begin, html.find("</script>", begin) - begin);
}

std::vector<uint8_t> from_base64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

TEST(HtmlPage, CarriesThePresentationCompressedAndRefusesOtherFiles) {
  const auto show = marquee::builtin_presentation_file();
  std::string html, error;
  if (!have_web_player()) {
    EXPECT_FALSE(make_html_page(show, html, error));
    EXPECT_NE(error.find("emscripten"), std::string::npos) << error;
    GTEST_SKIP() << "this build has no web player";
  }
  ASSERT_TRUE(make_html_page(show, html, error)) << error;
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(html.find("@MARQUEE_"), std::string::npos) << "a placeholder is left";
  // The page may load nothing: the policy allows no source but its own
  // inline scripts and data: URLs.
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);

  const std::vector<uint8_t> packed = from_base64(element_text(html, "marquee-show"));
  std::vector<uint8_t> unpacked(show.size() + 1);
  uLongf size = static_cast<uLongf>(unpacked.size());
  ASSERT_EQ(uncompress(unpacked.data(), &size, packed.data(), static_cast<uLong>(packed.size())),
            Z_OK);
  unpacked.resize(size);
  EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), show.begin(), show.end()));
  // The player is a WebAssembly module, compressed the same way.
  const std::vector<uint8_t> player = from_base64(element_text(html, "marquee-player"));
  std::vector<uint8_t> magic(4);
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  z.next_in = const_cast<Bytef*>(player.data());
  z.avail_in = static_cast<uInt>(player.size());
  z.next_out = magic.data();
  z.avail_out = 4;
  inflate(&z, Z_NO_FLUSH);
  inflateEnd(&z);
  EXPECT_EQ(magic, (std::vector<uint8_t>{0x00, 'a', 's', 'm'}));

  std::vector<uint8_t> damaged(show.begin(), show.end());
  damaged[5000] ^= 1;
  EXPECT_FALSE(make_html_page(damaged, html, error));
  EXPECT_NE(error.find("CRC-32"), std::string::npos) << error;
  EXPECT_FALSE(make_html_page({}, html, error));
}

TEST(HtmlPage, NamesTheShowInItsTitleAndStartScreenAsText) {
  if (!have_web_player()) GTEST_SKIP() << "this build has no web player";
  std::string html, error;
  const auto builtin = marquee::builtin_presentation_file();
  ASSERT_TRUE(make_html_page(builtin, html, error)) << error;
  EXPECT_NE(html.find("<title>Marquee</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1 id=\"show-title\"></h1><p id=\"show-author\"></p>"), std::string::npos);
  // The page with the built-in show stays small enough to mail or host
  // anywhere: the cover is drawn from the presentation it carries.
  EXPECT_LE(html.size(), 128u * 1024) << "the built-in show's page";

  // Names that would be markup, or would end the title element, are text.
  auto data = std::make_unique<marquee::PresentationData>();
  ASSERT_TRUE(marquee::decode_presentation(builtin, *data, error)) << error;
  ASSERT_TRUE(marquee::set_metadata(data->metadata, "</title><script>alert(1)</script>",
                                    "\"Bo\" & 'Al' <x@y>"));
  const std::vector<uint8_t> named = marquee::encode_presentation(*data);
  ASSERT_TRUE(make_html_page(named, html, error)) << error;
  EXPECT_NE(html.find("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt; by "
                      "&quot;Bo&quot; &amp; &#39;Al&#39; &lt;x@y&gt;</title>"),
            std::string::npos);
  EXPECT_NE(html.find("<h1 id=\"show-title\">&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"
                      "</h1><p id=\"show-author\">by &quot;Bo&quot; &amp; &#39;Al&#39; "
                      "&lt;x@y&gt;</p>"),
            std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  // And the page plays the version-2 file as it is.
  const std::vector<uint8_t> packed = from_base64(element_text(html, "marquee-show"));
  std::vector<uint8_t> unpacked(named.size() + 1);
  uLongf size = static_cast<uLongf>(unpacked.size());
  ASSERT_EQ(uncompress(unpacked.data(), &size, packed.data(), static_cast<uLong>(packed.size())),
            Z_OK);
  unpacked.resize(size);
  EXPECT_EQ(unpacked, named);
}

std::string to_base64(const std::vector<uint8_t>& bytes) {
  static constexpr char k_digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k)
      out += i + k <= bytes.size() ? k_digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::vector<uint8_t> zlib_of(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())));
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(compress(out.data(), &size, in.data(), static_cast<uLong>(in.size())), Z_OK);
  out.resize(size);
  return out;
}

// A page shaped as page.html is, carrying show (its base64 text as given).
std::vector<uint8_t> page_with(const std::string& show) {
  const std::string page =
      "<!DOCTYPE html>\n<html><body>\n"
      "<script id=\"marquee-show\" type=\"application/octet-stream\">" +
      show + "</script>\n</body></html>\n";
  return {page.begin(), page.end()};
}

TEST(HtmlPage, TheReaderGivesThePresentationBackAndRefusesADamagedOne) {
  const auto builtin = marquee::builtin_presentation_file();
  const std::vector<uint8_t> show(builtin.begin(), builtin.end());
  const std::string packed = to_base64(zlib_of(show));

  std::vector<uint8_t> read;
  std::string error;
  ASSERT_TRUE(is_html_page(page_with(packed)));
  ASSERT_TRUE(read_html_page(page_with(packed), read, error)) << error;
  EXPECT_EQ(read, show);

  std::vector<uint8_t> longer = show;
  longer.push_back(0);
  std::string flipped = packed;
  flipped[packed.size() / 2] = flipped[packed.size() / 2] == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    std::string text;
  } damaged[] = {
      {"cut short", packed.substr(0, packed.size() / 2)},
      {"a byte changed", flipped},
      {"not base64", "#" + packed},
      {"one byte more than a presentation", to_base64(zlib_of(longer))},
      {"empty", ""},
  };
  for (const auto& d : damaged) {
    EXPECT_FALSE(read_html_page(page_with(d.text), read, error)) << d.what;
    EXPECT_NE(error.find("damaged"), std::string::npos) << d.what << ": " << error;
  }
  const std::string plain = "<!doctype html>\n<p>a page of another program</p>\n";
  EXPECT_TRUE(is_html_page({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}));
  EXPECT_FALSE(is_html_page(std::vector<uint8_t>{'M', 'A', 'R', 'Q', 'U', 'E', 'E', 0x1A}));
  EXPECT_FALSE(
      read_html_page({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, read, error));
  EXPECT_NE(error.find("carries no presentation"), std::string::npos) << error;

  // What the page maker writes is what the reader takes.
  if (!have_web_player()) GTEST_SKIP() << "this build has no web player";
  std::string html;
  ASSERT_TRUE(make_html_page(show, html, error)) << error;
  const std::vector<uint8_t> page(html.begin(), html.end());
  ASSERT_TRUE(is_html_page(page));
  ASSERT_TRUE(read_html_page(page, read, error)) << error;
  EXPECT_EQ(read, show);
}

}  // namespace
