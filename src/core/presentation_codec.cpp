#include "core/presentation_codec.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/crc32.h"
#include "core/metadata.h"

namespace marquee {

namespace {

// Writer and Reader share one list of the records' fields, records(), so
// the layout is written down once.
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

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  void u8(uint8_t& v) { v = in_[pos_++]; }
  void u16(uint16_t& v) {
    v = static_cast<uint16_t>(in_[pos_] | (in_[pos_ + 1] << 8));
    pos_ += 2;
  }
  void i16(int16_t& v) {
    uint16_t u = 0;
    u16(u);
    v = static_cast<int16_t>(u);
  }
  template <size_t N>
  void bytes(std::array<uint8_t, N>& a) {
    std::memcpy(a.data(), in_.data() + pos_, N);
    pos_ += N;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

// The payload: every stored field in file order.
template <typename Io, typename Data>
void records(Io& io, Data& d) {
  io.u8(d.show_settings.startup_effect);
  io.u8(d.show_settings.opening_transition);
  io.u8(d.show_settings.closing_transition);
  io.bytes(d.cycle_slots.first);
  io.bytes(d.cycle_slots.last);
  io.bytes(d.cycle_slots.speed);
  io.bytes(d.cycle_slots.mode);
  io.bytes(d.cycle_slots.counter);
  io.bytes(d.tune.bytes);
  io.u16(d.scroll_band.band_row);
  io.u16(d.scroll_band.band_top);
  io.u16(d.scroll_band.band_bottom);
  io.u16(d.scroll_band.band_left);
  io.u16(d.scroll_band.band_right);
  io.u8(d.scroll_band.band_motion);
  io.bytes(d.glyph_colours);
  io.u16(d.scroll_state.step_pixels);
  io.u16(d.scroll_state.row_words);
  io.i16(d.scroll_state.pixels_since_glyph);
  io.u16(d.font_state.top_margin);
  io.u8(d.font_state.font_code);
  io.u8(d.font_state.double_height);
  io.u16(d.font_state.glyph_rows);
  for (auto& v : d.protected_colours) io.u16(v);
  io.bytes(d.scroll_text);
  for (auto& pattern : d.gradient_patterns) io.bytes(pattern);
  for (auto& bank : d.font_banks) io.bytes(bank);
  io.bytes(d.picture.palette);
  io.bytes(d.picture.pixels);
  io.bytes(d.closing_line);
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<uint32_t>(p[3]) << 24);
}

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
  if (bytes.size() < k_presentation_header_bytes ||
      std::memcmp(bytes.data(), k_presentation_magic, sizeof k_presentation_magic) != 0) {
    error =
        "not a presentation file (it does not start with the MARQUEE signature); "
        "check the file name ('marquee-tool builtin FILE.mqp' writes a valid one to start from)";
    return false;
  }
  const uint16_t version = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
  if (version < k_first_presentation_version || version > k_presentation_version) {
    error = "format version " + std::to_string(version) +
            " is not supported (this program reads versions " +
            std::to_string(k_first_presentation_version) + " and " +
            std::to_string(k_presentation_version) +
            "); rebuild the file with this version of marquee-tool";
    return false;
  }
  const uint32_t size = le32(bytes.data() + 12);
  const std::size_t held = bytes.size() - k_presentation_header_bytes;
  if (size != held) {
    error = "wrong size: the header gives a payload of " + std::to_string(size) +
            " bytes and the file holds " + std::to_string(held) +
            "; the file is truncated or damaged";
    return false;
  }
  // Version 1 is the records alone; version 2 adds the length of the
  // metadata record and at least its NUL, and at most a full record.
  const bool named = version != k_first_presentation_version;
  const uint32_t least = named ? k_presentation_payload_bytes + k_metadata_length_bytes + 1
                               : k_presentation_payload_bytes;
  const uint32_t most = named ? k_presentation_max_file_bytes - k_presentation_header_bytes
                              : k_presentation_payload_bytes;
  if (size < least || size > most) {
    error = "wrong size: the payload is " + std::to_string(size) + " bytes, version " +
            std::to_string(version) + " needs " +
            (least == most ? std::to_string(least)
                           : std::to_string(least) + " to " + std::to_string(most)) +
            "; the file is truncated or damaged";
    return false;
  }
  const auto payload = bytes.subspan(k_presentation_header_bytes);
  const uint32_t crc = crc32(payload);
  if (crc != le32(bytes.data() + 16)) {
    error = "CRC-32 mismatch: the payload is damaged; rebuild or copy the file again";
    return false;
  }
  Metadata metadata;
  if (named) {
    const auto record = payload.subspan(k_presentation_payload_bytes);
    const uint32_t length = record[0] | (record[1] << 8);
    const std::size_t after = record.size() - k_metadata_length_bytes;
    if (length != after) {
      error = "the metadata record gives a length of " + std::to_string(length) +
              " bytes and the payload holds " + std::to_string(after) +
              " after it; the file is damaged: rebuild it";
      return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(record.data()) + 2, length);
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) {
      error =
          "the metadata record has no NUL between the title and the author; the file is "
          "damaged: rebuild it";
      return false;
    }
    const std::string_view title = text.substr(0, nul), author = text.substr(nul + 1);
    for (const auto& [name, part] : {std::pair{"title", title}, std::pair{"author", author}}) {
      if (const auto fault = name_fault(part)) {
        error = std::string("the metadata record's ") + name + " " + describe_name_fault(*fault) +
                "; the file is damaged: rebuild it";
        return false;
      }
    }
    // A record with neither name is kept as it is stored.
    metadata.length = static_cast<uint16_t>(length);
    std::copy(text.begin(), text.end(), metadata.text.begin());
  }
  Reader r(payload);
  records(r, d);
  d.metadata = metadata;
  return true;
}

}  // namespace marquee
