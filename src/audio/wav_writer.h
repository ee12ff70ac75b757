// Mono 16-bit PCM WAV files: a 44-byte RIFF header ("RIFF", "WAVE", a
// 16-byte "fmt " chunk, a "data" chunk), then the samples little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace marquee::audio {

inline constexpr std::size_t k_wav_header_bytes = 44;
// The RIFF size field (36 + the data bytes) is 32 bits.
inline constexpr uint64_t k_wav_max_samples = (uint64_t{0xFFFFFFFF} - 36) / 2;

// The header of a file that holds sample_count samples at sample_rate_hz;
// sample_count at most k_wav_max_samples.
std::array<uint8_t, k_wav_header_bytes> wav_header(uint32_t sample_rate_hz, uint32_t sample_count);

// Writes a header for sample_count samples, then takes exactly that many.
class WavWriter {
 public:
  WavWriter(std::FILE* out, uint32_t sample_rate_hz, uint32_t sample_count);
  // Appends samples; false once a write has failed or more were given than
  // the header announced.
  bool write(const int16_t* samples, std::size_t count);
  // True when every announced sample was written and nothing failed.
  bool complete() const { return ok_ && written_ == announced_; }

 private:
  std::FILE* out_;
  uint32_t announced_;
  uint64_t written_ = 0;
  bool ok_ = true;
};

}  // namespace marquee::audio
