// The metadata record: a show with a title or an author is a version-2
// file whose record follows the version-1 payload under the same size and
// CRC-32; a show with neither stays version 1; every malformed record is
// refused with its reason and leaves the data as it was.
#include "core/metadata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/builtin_presentation.h"
#include "core/crc32.h"
#include "core/presentation.h"
#include "core/presentation_codec.h"

namespace marquee {
namespace {

uint32_t le(const std::vector<uint8_t>& f, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | f[at + static_cast<std::size_t>(i)];
  return v;
}

void put_le(std::vector<uint8_t>& f, std::size_t at, uint32_t v, int bytes) {
  ASSERT_LE(at + static_cast<std::size_t>(bytes), f.size());
  for (int i = 0; i < bytes; ++i)
    f.at(at + static_cast<std::size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// The header's size and CRC-32 made to match the bytes after it.
void reseal(std::vector<uint8_t>& f) {
  put_le(f, 12, static_cast<uint32_t>(f.size() - 20), 4);
  put_le(f, 16, crc32(std::span<const uint8_t>(f).subspan(20)), 4);
}

std::unique_ptr<PresentationData> builtin() {
  auto d = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_TRUE(decode_presentation(builtin_presentation_file(), *d, error)) << error;
  return d;
}

TEST(MetadataRecord, FollowsTheRecordsUnderTheSizeAndTheCrc) {
  auto d = builtin();
  ASSERT_TRUE(set_metadata(d->metadata, "Nachtfahrt", "Zoë"));
  const std::vector<uint8_t> f = encode_presentation(*d);
  const std::string text = std::string("Nachtfahrt") + '\0' + "Zoë";  // ë is two bytes
  ASSERT_EQ(f.size(), k_presentation_file_bytes + 2 + text.size());
  EXPECT_EQ(le(f, 8, 2), 2u) << "the version";
  EXPECT_EQ(le(f, 12, 4), k_presentation_payload_bytes + 2 + text.size()) << "the payload size";
  EXPECT_EQ(le(f, 16, 4), crc32(std::span<const uint8_t>(f).subspan(20))) << "the CRC-32";
  EXPECT_EQ(le(f, k_offset_metadata, 2), text.size()) << "the record's length";
  EXPECT_EQ(std::string(f.begin() + k_offset_metadata + 2, f.end()), text);
  // The records before it are version 1's, byte for byte.
  const auto v1 = builtin_presentation_file();
  EXPECT_TRUE(std::equal(v1.begin() + 20, v1.end(), f.begin() + 20));

  auto back = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(f, *back, error)) << error;
  EXPECT_EQ(back->metadata.title(), "Nachtfahrt");
  EXPECT_EQ(back->metadata.author(), "Zoë");
  EXPECT_EQ(encode_presentation(*back), f);
}

TEST(MetadataRecord, AShowWithNeitherIsVersionOneAsBefore) {
  auto d = builtin();
  ASSERT_TRUE(set_metadata(d->metadata, "x", "y"));
  ASSERT_TRUE(set_metadata(d->metadata, "", ""));
  EXPECT_TRUE(d->metadata.empty());
  const std::vector<uint8_t> f = encode_presentation(*d);
  const auto v1 = builtin_presentation_file();
  EXPECT_TRUE(std::equal(f.begin(), f.end(), v1.begin(), v1.end()));
  // Reading a version-1 file leaves no name from the file read before.
  ASSERT_TRUE(set_metadata(d->metadata, "old", ""));
  std::string error;
  ASSERT_TRUE(decode_presentation(v1, *d, error)) << error;
  EXPECT_TRUE(d->metadata.empty());
}

TEST(MetadataRecord, TitleOrAuthorAloneAndTheLargestRecord) {
  const struct {
    std::string title, author;
    std::size_t length;
  } cases[] = {
      {"Only a title", "", 13},
      {"", "Only an author", 15},
      {std::string(1023, 'T'), "", 1024},
      {"", std::string(1023, 'A'), 1024},
      {std::string(500, 'T'), std::string(523, 'A'), 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.substr(0, 20) + " / " + c.author.substr(0, 20));
    auto d = builtin();
    ASSERT_TRUE(set_metadata(d->metadata, c.title, c.author));
    EXPECT_EQ(d->metadata.length, c.length);
    const std::vector<uint8_t> f = encode_presentation(*d);
    EXPECT_LE(f.size(), k_presentation_max_file_bytes);
    auto back = std::make_unique<PresentationData>();
    std::string error;
    ASSERT_TRUE(decode_presentation(f, *back, error)) << error;
    EXPECT_EQ(back->metadata.title(), c.title);
    EXPECT_EQ(back->metadata.author(), c.author);
  }
}

TEST(MetadataRecord, NamesThatBreakTheRulesAreNotStored) {
  const struct {
    std::string title, author;
  } cases[] = {
      {std::string(1024, 'T'), ""},
      {std::string(600, 'T'), std::string(424, 'A')},
      {"bell\a", ""},
      {"", std::string("nul\0inside", 10)},
      {"tab\there", ""},
      {"del\x7f", ""},
      {"csi\xc2\x9b", ""},  // U+009B, which a terminal may take for an escape
      {"\xff", ""},
      {"\xc3", ""},          // a character cut short
      {"\xed\xa0\x80", ""},  // a surrogate
      {"\xc0\xaf", ""},      // an overlong '/'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.substr(0, 12) + " / " + c.author.substr(0, 12));
    Metadata m;
    ASSERT_TRUE(set_metadata(m, "kept", ""));
    EXPECT_FALSE(set_metadata(m, c.title, c.author));
    EXPECT_EQ(m.title(), "kept") << "a refused name leaves the record as it was";
  }
}

TEST(MetadataRecord, FaultsSayWhereTheyAre) {
  const auto bell = name_fault("Zoë\a!");
  ASSERT_TRUE(bell.has_value());
  EXPECT_EQ(bell->byte, 4u);
  EXPECT_EQ(bell->character, 3u);
  EXPECT_EQ(describe_name_fault(*bell), "holds the control character U+0007 at character 4");
  const auto cut = name_fault("ab\xe2\x82");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(describe_name_fault(*cut), "is not valid UTF-8 at byte 2");
  EXPECT_FALSE(name_fault("Ünïcødé ☺ 𝄞").has_value());
}

TEST(MetadataRecord, AMalformedRecordIsRefusedAndTheDataKept) {
  auto d = builtin();
  ASSERT_TRUE(set_metadata(d->metadata, "Title", "Author"));
  const std::vector<uint8_t> good = encode_presentation(*d);
  const std::size_t text = k_offset_metadata + 2;
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&, std::size_t text);
    const char* says;
  } cases[] = {
      {"length past the payload",
       [](std::vector<uint8_t>& f, std::size_t) { put_le(f, k_offset_metadata, 13, 2); },
       "length of 13 bytes and the payload holds 12"},
      {"length short of the payload",
       [](std::vector<uint8_t>& f, std::size_t) { put_le(f, k_offset_metadata, 5, 2); },
       "length of 5 bytes"},
      {"no NUL", [](std::vector<uint8_t>& f, std::size_t at) { f[at + 5] = ' '; }, "no NUL"},
      {"bad UTF-8 in the title", [](std::vector<uint8_t>& f, std::size_t at) { f[at + 1] = 0xFF; },
       "title is not valid UTF-8 at byte 1"},
      {"a second NUL", [](std::vector<uint8_t>& f, std::size_t at) { f[at + 8] = 0; },
       "author holds the control character U+0000 at character 3"},
      {"a control character", [](std::vector<uint8_t>& f, std::size_t at) { f[at + 6] = 0x1B; },
       "author holds the control character U+001B"},
      {"no record in a version-2 file",
       [](std::vector<uint8_t>& f, std::size_t) { f.resize(k_presentation_file_bytes); },
       "version 2 needs 104997 to 106020"},
      {"a record longer than any",
       [](std::vector<uint8_t>& f, std::size_t) {
         f.resize(k_presentation_max_file_bytes + 1, 'x');
         put_le(f, k_offset_metadata, static_cast<uint32_t>(f.size() - k_offset_metadata - 2), 2);
       },
       "version 2 needs 104997 to 106020"},
      {"a record in a version-1 file",
       [](std::vector<uint8_t>& f, std::size_t) { put_le(f, 8, 1, 2); }, "version 1 needs 104994"},
      {"version 3", [](std::vector<uint8_t>& f, std::size_t) { put_le(f, 8, 3, 2); },
       "format version 3 is not supported (this program reads versions 1 and 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = good;
    c.damage(f, text);
    reseal(f);
    auto back = builtin();
    ASSERT_TRUE(set_metadata(back->metadata, "before", ""));
    back->scroll_band.band_row = 7;
    std::string error;
    EXPECT_FALSE(decode_presentation(f, *back, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(back->metadata.title(), "before");
    EXPECT_EQ(back->scroll_band.band_row, 7) << "no record read from a refused file";
  }
  // The CRC-32 covers the record: a changed byte there is damage.
  std::vector<uint8_t> f = good;
  f[text] ^= 0x20;
  auto back = std::make_unique<PresentationData>();
  std::string error;
  EXPECT_FALSE(decode_presentation(f, *back, error));
  EXPECT_NE(error.find("CRC-32"), std::string::npos) << error;
}

TEST(MetadataRecord, ARecordWithNeitherNameIsKeptAsStored) {
  std::vector<uint8_t> f(builtin_presentation_file().begin(), builtin_presentation_file().end());
  put_le(f, 8, 2, 2);
  f.insert(f.end(), {1, 0, 0});
  reseal(f);
  auto d = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(f, *d, error)) << error;
  EXPECT_EQ(d->metadata.title(), "");
  EXPECT_EQ(d->metadata.author(), "");
  EXPECT_EQ(encode_presentation(*d), f);
}

TEST(MetadataRecord, TheCaptionNamesWhateverTheShowHas) {
  const struct {
    const char *title, *author, *caption;
  } cases[] = {
      {"Night Drive", "Ana", "Night Drive by Ana"},
      {"Night Drive", "", "Night Drive"},
      {"", "Ana", "Ana"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    Metadata m;
    ASSERT_TRUE(set_metadata(m, c.title, c.author));
    EXPECT_EQ(show_caption(m), c.caption);
  }
}

}  // namespace
}  // namespace marquee
