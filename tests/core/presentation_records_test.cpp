// The record reader both builds use: the code it gives for each fault,
// and that a check it did not pass fills nothing.
#include "core/presentation_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/crc32.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"

namespace marquee {
namespace {

using Bytes = std::vector<uint8_t>;

void reseal(Bytes& f) {
  const uint32_t size = static_cast<uint32_t>(f.size() - k_presentation_header_bytes);
  const uint32_t crc = crc32(std::span<const uint8_t>(f).subspan(k_presentation_header_bytes));
  for (int i = 0; i < 4; ++i) {
    f[12 + i] = static_cast<uint8_t>(size >> (8 * i));
    f[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
}

Bytes named_file() {
  auto d = std::make_unique<PresentationData>();
  EXPECT_TRUE(set_metadata(d->metadata, "Night", "Someone"));
  d->scroll_text[0] = 'N';
  return encode_presentation(*d);
}

TEST(PresentationRecords, GivesTheCodeOfEachFault) {
  const Bytes good = named_file();
  const size_t record = k_presentation_header_bytes + k_presentation_payload_bytes;
  struct Case {
    const char* name;
    void (*damage)(Bytes&, size_t record);
    RecordStatus status;
  } cases[] = {
      {"good", [](Bytes&, size_t) {}, RecordStatus::ok},
      {"header cut", [](Bytes& f, size_t) { f.resize(19); }, RecordStatus::no_signature},
      {"magic", [](Bytes& f, size_t) { f[0] = 'm'; }, RecordStatus::no_signature},
      {"version 3", [](Bytes& f, size_t) { f[8] = 3; }, RecordStatus::bad_version},
      {"one byte short", [](Bytes& f, size_t) { f.pop_back(); }, RecordStatus::size_mismatch},
      {"version 1 with a record",
       [](Bytes& f, size_t) {
         f[8] = 1;
         reseal(f);
       },
       RecordStatus::size_out_of_range},
      {"payload", [](Bytes& f, size_t) { f[5000] ^= 4; }, RecordStatus::crc_mismatch},
      {"metadata length",
       [](Bytes& f, size_t r) {
         f[r] ^= 1;
         reseal(f);
       },
       RecordStatus::metadata_length},
      {"no NUL",
       [](Bytes& f, size_t r) {
         for (size_t i = r + 2; i < f.size(); ++i)
           if (f[i] == 0) f[i] = ' ';
         reseal(f);
       },
       RecordStatus::metadata_no_nul},
  };
  for (const Case& c : cases) {
    Bytes f = good;
    c.damage(f, record);
    const RecordCheck check = check_presentation(f.data(), f.size());
    EXPECT_EQ(check.status, c.status) << c.name;
    auto d = std::make_unique<PresentationData>();
    EXPECT_EQ(read_records(f.data(), f.size(), check, *d), c.status == RecordStatus::ok) << c.name;
    EXPECT_EQ(d->scroll_text[0], c.status == RecordStatus::ok ? 'N' : 0) << c.name;
  }
}

TEST(PresentationRecords, ReadsNothingThroughAPassOfAnotherFile) {
  const Bytes good = named_file();
  const RecordCheck passed = check_presentation(good.data(), good.size());
  ASSERT_EQ(passed.status, RecordStatus::ok);
  // The pass of the whole file, held against a shorter one, reads nothing.
  const Bytes shorter(good.begin(), good.end() - 3);
  auto d = std::make_unique<PresentationData>();
  EXPECT_FALSE(read_records(shorter.data(), shorter.size(), passed, *d));
  EXPECT_EQ(d->scroll_text[0], 0);
  EXPECT_TRUE(read_records(good.data(), good.size(), passed, *d));
  EXPECT_EQ(d->metadata.title(), "Night");
  EXPECT_EQ(d->metadata.author(), "Someone");
}

}  // namespace
}  // namespace marquee
