// The page maker: one file holding the page, the player and the
// presentation, compressed; a file that is not a presentation is refused;
// without the web player it says how to get one.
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
using marquee::authoring::make_html_page;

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

}  // namespace
