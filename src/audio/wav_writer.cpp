/*
 * Builds the 44-byte header, then streams samples behind it to one stdio stream. The constructor
 * writes the header at once from a sample count given up front, so the code never seeks back to
 * patch sizes. write() uses that count up, and after a refused or failed call it refuses every
 * later one.
 */
#include "audio/wav_writer.h"

#include <cstring>

namespace marquee::audio {

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

}  // namespace

std::array<uint8_t, k_wav_header_bytes> wav_header(uint32_t sample_rate_hz, uint32_t sample_count) {
  constexpr uint32_t k_channels = 1;
  constexpr uint32_t k_bytes_per_sample = 2;
  // At k_wav_max_samples, 2147483629, this is 4294967258, and the RIFF size 36 above it is
  // 4294967294, which still fits 32 bits. A larger count would wrap.
  const uint32_t data_bytes = sample_count * k_bytes_per_sample;
  std::array<uint8_t, k_wav_header_bytes> h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  put32(p + 4, 36 + data_bytes);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put32(p + 16, 16);  // the fmt chunk's size
  put16(p + 20, 1);   // PCM
  put16(p + 22, k_channels);
  put32(p + 24, sample_rate_hz);
  put32(p + 28, sample_rate_hz * k_channels * k_bytes_per_sample);  // bytes a second
  put16(p + 32, k_channels * k_bytes_per_sample);                   // bytes a frame
  put16(p + 34, 8 * k_bytes_per_sample);                            // bits a sample
  std::memcpy(p + 36, "data", 4);
  put32(p + 40, data_bytes);
  return h;
}

WavWriter::WavWriter(std::FILE* out, uint32_t sample_rate_hz, uint32_t sample_count)
    : out_(out), announced_(sample_count) {
  const auto h = wav_header(sample_rate_hz, sample_count);
  ok_ = std::fwrite(h.data(), 1, h.size(), out_) == h.size();
}

bool WavWriter::write(const int16_t* samples, std::size_t count) {
  if (!ok_) return false;
  // written_ never passes announced_, so the subtraction cannot wrap. A block that is too long is
  // refused whole: with 1000 announced and 900 written, 101 samples write nothing.
  if (count > announced_ - written_) {
    ok_ = false;
    return false;
  }
  uint8_t bytes[2 * 1024];
  while (count > 0) {
    const std::size_t n = count < 1024 ? count : 1024;
    // Going through put16 fixes the byte order on any host; -2 becomes FE FF.
    for (std::size_t i = 0; i < n; ++i) put16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
    if (std::fwrite(bytes, 2, n, out_) != n) {
      ok_ = false;
      return false;
    }
    samples += n;
    count -= n;
    written_ += n;
  }
  return true;
}

}  // namespace marquee::audio
