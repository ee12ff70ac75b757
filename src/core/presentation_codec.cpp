#include "core/presentation_codec.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/crc32.h"
#include "core/metadata.h"

namespace marquee {

namespace {

// The writer walks the records' one list, records(), as the reader does.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v & 0xFF));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v & 0xFFFF));
    u16(static_cast<uint16_t>(v >> 16));
  }
  template <size_t N>
  void bytes(const std::array<uint8_t, N>& a) {
    out_.insert(out_.end(), a.begin(), a.end());
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace

std::vector<uint8_t> encode_presentation(const PresentationData& d) {
  const bool named = !d.metadata.empty();
  std::vector<uint8_t> payload;
  payload.reserve(k_presentation_payload_bytes +
                  (named ? k_metadata_length_bytes + d.metadata.length : 0));
  Writer w(payload);
  records(w, d);
  if (named) {
    w.u16(d.metadata.length);
    payload.insert(payload.end(), d.metadata.text.begin(),
                   d.metadata.text.begin() + d.metadata.length);
  }

  std::vector<uint8_t> file;
  file.reserve(k_presentation_header_bytes + payload.size());
  file.insert(file.end(), std::begin(k_presentation_magic), std::end(k_presentation_magic));
  Writer h(file);
  h.u16(named ? k_presentation_version : k_first_presentation_version);
  h.u16(0);
  h.u32(static_cast<uint32_t>(payload.size()));
  h.u32(crc32(payload));
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

bool decode_presentation(std::span<const uint8_t> bytes, PresentationData& d, std::string& error) {
  const RecordCheck c = check_presentation(bytes.data(), bytes.size());
  switch (c.status) {
    case RecordStatus::ok: break;
    case RecordStatus::no_signature:
      error =
          "not a presentation file (it does not start with the MARQUEE signature); "
          "check the file name ('marquee-tool builtin FILE.mqp' writes a valid one to start from)";
      return false;
    case RecordStatus::bad_version:
      error = "format version " + std::to_string(c.version) +
              " is not supported (this program reads versions " +
              std::to_string(k_first_presentation_version) + " and " +
              std::to_string(k_presentation_version) +
              "); rebuild the file with this version of marquee-tool";
      return false;
    case RecordStatus::size_mismatch:
      error = "wrong size: the header gives a payload of " + std::to_string(c.payload_bytes) +
              " bytes and the file holds " +
              std::to_string(bytes.size() - k_presentation_header_bytes) +
              "; the file is truncated or damaged";
      return false;
    case RecordStatus::size_out_of_range:
      error = "wrong size: the payload is " + std::to_string(c.payload_bytes) + " bytes, version " +
              std::to_string(c.version) + " needs " +
              (c.least_bytes == c.most_bytes
                   ? std::to_string(c.least_bytes)
                   : std::to_string(c.least_bytes) + " to " + std::to_string(c.most_bytes)) +
              "; the file is truncated or damaged";
      return false;
    case RecordStatus::crc_mismatch:
      error = "CRC-32 mismatch: the payload is damaged; rebuild or copy the file again";
      return false;
    case RecordStatus::metadata_length:
      error = "the metadata record gives a length of " + std::to_string(c.metadata_length) +
              " bytes and the payload holds " + std::to_string(c.metadata_held) +
              " after it; the file is damaged: rebuild it";
      return false;
    case RecordStatus::metadata_no_nul:
      error =
          "the metadata record has no NUL between the title and the author; the file is "
          "damaged: rebuild it";
      return false;
  }
  if (c.metadata_length != 0) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) +
                                    k_presentation_header_bytes + k_presentation_payload_bytes +
                                    k_metadata_length_bytes,
                                c.metadata_length);
    const std::size_t nul = text.find('\0');
    const std::string_view title = text.substr(0, nul), author = text.substr(nul + 1);
    for (const auto& [name, part] : {std::pair{"title", title}, std::pair{"author", author}}) {
      if (const auto fault = name_fault(part)) {
        error = std::string("the metadata record's ") + name + " " + describe_name_fault(*fault) +
                "; the file is damaged: rebuild it";
        return false;
      }
    }
  }
  // A record with neither name is kept as it is stored.
  return read_records(bytes.data(), bytes.size(), c, d);
}

}  // namespace marquee
