#include "core/presentation_records.h"

#include <cstring>
#include <span>

#include "core/crc32.h"

namespace marquee {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the fields in order; a field that would pass the end is not read
// and the reader stays failed.
class Reader {
 public:
  Reader(const uint8_t* in, std::size_t bytes) : in_(in), bytes_(bytes) {}
  bool failed() const { return failed_; }
  void u8(uint8_t& v) {
    if (take(1)) v = in_[pos_ - 1];
  }
  void u16(uint16_t& v) {
    if (take(2)) v = le16(in_ + pos_ - 2);
  }
  void i16(int16_t& v) {
    if (take(2)) v = static_cast<int16_t>(le16(in_ + pos_ - 2));
  }
  template <std::size_t N>
  void bytes(std::array<uint8_t, N>& a) {
    if (take(N)) std::memcpy(a.data(), in_ + pos_ - N, N);
  }

 private:
  bool take(std::size_t n) {
    if (failed_ || n > bytes_ - pos_) {
      failed_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }

  const uint8_t* in_;
  std::size_t bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

RecordCheck check_presentation(const uint8_t* file, std::size_t bytes) {
  RecordCheck c;
  if (bytes < k_presentation_header_bytes ||
      std::memcmp(file, k_presentation_magic, sizeof k_presentation_magic) != 0) {
    c.status = RecordStatus::no_signature;
    return c;
  }
  c.version = le16(file + 8);
  if (c.version < k_first_presentation_version || c.version > k_presentation_version) {
    c.status = RecordStatus::bad_version;
    return c;
  }
  c.payload_bytes = le32(file + 12);
  const std::size_t held = bytes - k_presentation_header_bytes;
  c.held_bytes = held > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(held);
  if (c.payload_bytes != held) {
    c.status = RecordStatus::size_mismatch;
    return c;
  }
  // Version 1 is the records alone; version 2 adds the length of the
  // metadata record and at least its NUL, and at most a full record.
  const bool named = c.version != k_first_presentation_version;
  c.least_bytes = named ? k_presentation_payload_bytes + k_metadata_length_bytes + 1
                        : k_presentation_payload_bytes;
  c.most_bytes = named ? k_presentation_max_file_bytes - k_presentation_header_bytes
                       : k_presentation_payload_bytes;
  if (c.payload_bytes < c.least_bytes || c.payload_bytes > c.most_bytes) {
    c.status = RecordStatus::size_out_of_range;
    return c;
  }
  const uint8_t* payload = file + k_presentation_header_bytes;
  if (crc32(std::span<const uint8_t>(payload, c.payload_bytes)) != le32(file + 16)) {
    c.status = RecordStatus::crc_mismatch;
    return c;
  }
  if (named) {
    const uint8_t* record = payload + k_presentation_payload_bytes;
    c.metadata_length = le16(record);
    c.metadata_held = c.payload_bytes - k_presentation_payload_bytes - k_metadata_length_bytes;
    if (c.metadata_length != c.metadata_held) {
      c.status = RecordStatus::metadata_length;
      return c;
    }
    if (std::memchr(record + k_metadata_length_bytes, 0, c.metadata_length) == nullptr) {
      c.status = RecordStatus::metadata_no_nul;
      return c;
    }
  }
  return c;
}

bool read_records(const uint8_t* file, std::size_t bytes, const RecordCheck& c,
                  PresentationData& data) {
  if (c.status != RecordStatus::ok || bytes < k_presentation_header_bytes ||
      c.payload_bytes != bytes - k_presentation_header_bytes ||
      c.payload_bytes <
          k_presentation_payload_bytes +
              (c.metadata_length == 0 ? 0 : k_metadata_length_bytes + c.metadata_length))
    return false;
  // A file that passed holds every record, so the reader reads them all.
  Reader r(file + k_presentation_header_bytes, c.payload_bytes);
  records(r, data);
  if (r.failed()) return false;
  data.metadata.text.fill(0);
  data.metadata.length = static_cast<uint16_t>(c.metadata_length);
  if (c.metadata_length != 0)
    std::memcpy(
        data.metadata.text.data(),
        file + k_presentation_header_bytes + k_presentation_payload_bytes + k_metadata_length_bytes,
        c.metadata_length);
  return true;
}

}  // namespace marquee
