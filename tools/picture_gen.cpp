// Build step: draws the built-in picture.
//   picture_gen OUT.bin
// writes the 768-byte palette and the 64,000 pixels.
#include <array>
#include <cstdint>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::array<uint8_t, 768 + 64000> pic{};
  // Twelve colours: black, a blue ramp for the sky, 9..11 for the cycled
  // stripe, and a light colour for the band's text (44).
  const uint8_t colours[12][4] = {{0, 0, 0, 0},    {1, 0, 0, 20},   {2, 0, 0, 28},  {3, 0, 8, 36},
                                  {4, 4, 16, 44},  {5, 8, 24, 50},  {6, 12, 32, 56}, {9, 63, 20, 0},
                                  {10, 63, 42, 0}, {11, 63, 63, 20}, {44, 63, 63, 63}, {12, 10, 10, 10}};
  for (const auto& c : colours)
    for (int k = 0; k < 3; ++k) pic[3 * c[0] + k] = c[1 + k];
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t v = static_cast<uint8_t>(1 + y / 34);
      if (y >= 170) v = 12;
      if (y >= 160 && y < 170) v = static_cast<uint8_t>(9 + (x / 8) % 3);
      if (x == 0 || y == 0) v = 0;
      pic[768 + 320 * y + x] = v;
    }
  std::ofstream o(argv[1], std::ios::binary);
  o.write(reinterpret_cast<const char*>(pic.data()), pic.size());
  return o ? 0 : 1;
}
