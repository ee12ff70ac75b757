// The studio's digests and JSON: what names a file's version and what the
// page's requests are read with.
#include "host/studio/json.h"

#include <gtest/gtest.h>

#include <string>

#include "host/studio/sha256.h"

namespace marquee::studio {
namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, KnownDigests) {
  // FIPS 180-4's examples, and lengths on each side of a block's end.
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sha256_hex(bytes_of(c.text)), c.digest) << c.text.size() << " bytes";
}

TEST(Json, StringsAreValidWhateverTheBytes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\x01", "\"line\\nnext\\ttab\\u0001\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x80\xA8", "\"\\u2028\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(Json, ReadsWhatThePageSends) {
  JsonValue v;
  std::string error;
  ASSERT_TRUE(parse_json(R"( {"kind": "gif", "replace": true, "frames": 700,
                              "name": "\u00e9\ud83d\ude00", "list": [1, -2.5e1, null]} )",
                         v, error))
      << error;
  EXPECT_EQ(v.member("kind")->string, "gif");
  EXPECT_TRUE(v.member("replace")->boolean);
  EXPECT_EQ(v.member("frames")->number, 700);
  EXPECT_EQ(v.member("name")->string, "\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_EQ(v.member("list")->array.size(), 3u);
  EXPECT_EQ(v.member("list")->array[1].number, -25);
  EXPECT_EQ(v.member("missing"), nullptr);
}

TEST(Json, RefusesWhatIsNotJson) {
  const char* cases[] = {
      "",
      "{",
      "{\"a\":}",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "[1 2]",
      "tru",
      "01",
      "1.",
      "\"\\x\"",
      "\"open",
      "\"\\ud800\"",
      "{\"a\":1,\"a\":2}",
      "{} {}",
      "\"\x01\"",
      "\"\xFF\"",
      "-",
      "1e",
  };
  for (const char* text : cases) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(parse_json(text, v, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Nesting past the limit is refused, not followed down the stack.
  JsonValue v;
  std::string error;
  EXPECT_FALSE(parse_json(std::string(100000, '['), v, error));
}

}  // namespace
}  // namespace marquee::studio
