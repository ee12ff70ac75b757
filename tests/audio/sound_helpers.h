// Helpers of the audio tests: spectra of rendered sound (a plain radix-2
// FFT under a 4-term Blackman-Harris window, side lobes 92 dB down, main
// lobe 4 bins each side; the magnitude at one frequency) and comparisons.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace marquee::test {

inline double blackman_harris(std::size_t i, std::size_t n) {
  const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// Magnitudes of bins 0..n/2 of the windowed samples; n a power of two.
inline std::vector<double> magnitude_spectrum(const int16_t* samples, std::size_t n) {
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = samples[i] * blackman_harris(i, n);
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
  std::vector<double> m(n / 2 + 1);
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = std::abs(a[i]);
  return m;
}

// The windowed amplitude at freq_hz (Goertzel), comparable between renders.
inline double magnitude_at(const int16_t* samples, std::size_t n, double freq_hz, double rate_hz) {
  const double w = 2 * std::numbers::pi * freq_hz / rate_hz;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = samples[i] * blackman_harris(i, n) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

inline double decibels(double ratio) { return 20 * std::log10(ratio); }

// "" when equal, else where and how two renders first differ.
inline std::string difference(const std::vector<int16_t>& expected,
                              const std::vector<int16_t>& seen) {
  if (expected.size() != seen.size())
    return std::to_string(seen.size()) + " samples, expected " + std::to_string(expected.size());
  for (std::size_t n = 0; n < seen.size(); ++n)
    if (seen[n] != expected[n])
      return "sample " + std::to_string(n) + " is " + std::to_string(seen[n]) + ", expected " +
             std::to_string(expected[n]);
  return "";
}

}  // namespace marquee::test
