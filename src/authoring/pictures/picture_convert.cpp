#include "authoring/pictures/picture_convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "authoring/diagnostics.h"
#include "authoring/pictures/magick_image.h"
#include "authoring/pictures/picture_import.h"
#include "authoring/pictures/png_reader.h"
#include "hw/frame.h"

namespace marquee::authoring {

namespace {

constexpr size_t k_width = 320;
constexpr size_t k_height = 200;

using Rgb6 = std::array<uint8_t, 3>;

struct Size {
  size_t width;
  size_t height;
};

size_t rounded_ratio(size_t numerator, size_t denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

// The size an image of square pixels takes on the screen's 5:6 pixels
// (320x200 shown at 4:3): covering the screen for fill, inside it for fit.
// An image wider than 4:3 is 240 picture pixels wide for each of its rows
// shown 200 high.
Size size_on_screen(size_t w, size_t h, PictureFit fit) {
  const bool wider = w * 3 >= h * 4;
  const bool by_height = fit == PictureFit::fill ? wider : !wider;
  Size s = by_height ? Size{rounded_ratio(240 * w, h), k_height}
                     : Size{k_width, rounded_ratio(800 * h, 3 * w)};
  if (fit == PictureFit::fill) {
    s.width = std::max(s.width, k_width);
    s.height = std::max(s.height, k_height);
  } else {
    s.width = std::clamp<size_t>(s.width, 1, k_width);
    s.height = std::clamp<size_t>(s.height, 1, k_height);
  }
  return s;
}

void resize_exactly(Magick::Image& image, size_t w, size_t h) {
  if (image.columns() == w && image.rows() == h) return;
  Magick::Geometry g(w, h);
  g.aspect(true);
  image.resize(g);
}

void crop_centre(Magick::Image& image, size_t w, size_t h) {
  if (image.columns() == w && image.rows() == h) return;
  image.crop(Magick::Geometry(w, h, static_cast<ssize_t>((image.columns() - w) / 2),
                              static_cast<ssize_t>((image.rows() - h) / 2)));
  image.repage();
}

// The image as 320x200 picture pixels. Filling crops first where the part
// shown is smaller than the scaled whole (a very wide or very small image),
// and scales first otherwise, so that no step holds more than the source.
void place_on_screen(Magick::Image& image, PictureFit fit) {
  const size_t w = image.columns(), h = image.rows();
  if (w == k_width && h == k_height) return;
  const Size s = size_on_screen(w, h, fit);
  if (fit == PictureFit::fit) {
    resize_exactly(image, s.width, s.height);
    image.extent(Magick::Geometry(k_width, k_height), Magick::ColorRGB(0, 0, 0),
                 Magick::CenterGravity);
    image.repage();
    return;
  }
  const bool wider = w * 3 >= h * 4;
  const size_t crop_w = wider ? std::clamp<size_t>(rounded_ratio(4 * h, 3), 1, w) : w;
  const size_t crop_h = wider ? h : std::clamp<size_t>(rounded_ratio(3 * w, 4), 1, h);
  if (crop_w * crop_h < s.width * s.height) {
    crop_centre(image, crop_w, crop_h);
    resize_exactly(image, k_width, k_height);
  } else {
    resize_exactly(image, s.width, s.height);
    crop_centre(image, k_width, k_height);
  }
}

std::vector<uint8_t> rgb8_pixels(Magick::Image& image) {
  std::vector<uint8_t> rgb(image.columns() * image.rows() * 3);
  image.write(0, 0, image.columns(), image.rows(), "RGB", Magick::CharPixel, rgb.data());
  return rgb;
}

// The DAC level whose 8-bit form, (v<<2)|(v>>4), is nearest to v.
uint8_t nearest_level(uint8_t v) {
  uint8_t best = 0;
  for (uint8_t level = 1; level < 64; ++level)
    if (std::abs(hw::dac_to_8bit(level) - v) < std::abs(hw::dac_to_8bit(best) - v)) best = level;
  return best;
}

uint32_t key_of(const Rgb6& c) { return (uint32_t{c[0]} << 12) | (uint32_t{c[1]} << 6) | c[2]; }

int brightness(const Rgb6& c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

// At most `count` colours for the image, in 6 bits, darkest first.
std::vector<Rgb6> choose_colours(const Magick::Image& image, int count) {
  Magick::Image reduced = image;
  reduced.quantizeColors(static_cast<size_t>(count));
  reduced.quantizeDither(false);
  reduced.quantize();
  const std::vector<uint8_t> rgb = rgb8_pixels(reduced);
  std::array<uint8_t, 256> level{};
  for (int v = 0; v < 256; ++v) level[v] = nearest_level(static_cast<uint8_t>(v));
  std::vector<bool> seen(1u << 18);
  std::vector<Rgb6> colours;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const Rgb6 c{level[rgb[i]], level[rgb[i + 1]], level[rgb[i + 2]]};
    if (seen[key_of(c)]) continue;
    seen[key_of(c)] = true;
    colours.push_back(c);
  }
  std::sort(colours.begin(), colours.end(), [](const Rgb6& a, const Rgb6& b) {
    return brightness(a) != brightness(b) ? brightness(a) < brightness(b) : a < b;
  });
  return colours;
}

// The colour of `colours` nearest to an 8-bit colour as the DAC shows them.
int nearest_colour(const std::vector<std::array<int, 3>>& shown, const std::array<int, 3>& want) {
  int best = 0, best_distance = -1;
  for (size_t i = 0; i < shown.size(); ++i) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (shown[i][c] - want[c]) * (shown[i][c] - want[c]);
    if (best_distance < 0 || d < best_distance) best = static_cast<int>(i), best_distance = d;
  }
  return best;
}

// Each pixel of 8-bit `rgb` as the index of one of `colours`: the nearest
// as the DAC shows it, and with dithering the error of each pixel carried
// to the next ones (7/16 along the row, 3/16, 5/16 and 1/16 to the row
// below), the rows taken in turn left to right and right to left so that
// the error does not drift to one side. Errors are in sixteenths.
std::vector<uint8_t> remap(const std::vector<uint8_t>& rgb, const std::vector<Rgb6>& colours,
                           bool dither) {
  std::vector<std::array<int, 3>> shown;
  for (const Rgb6& c : colours)
    shown.push_back({hw::dac_to_8bit(c[0]), hw::dac_to_8bit(c[1]), hw::dac_to_8bit(c[2])});
  constexpr int w = static_cast<int>(k_width);
  // Column x of the row's error is at x + 1, so that both edges have a neighbour.
  std::vector<std::array<int, 3>> row_error(w + 2), next_error(w + 2);
  std::vector<uint8_t> indices(rgb.size() / 3);
  for (size_t y = 0; y < k_height; ++y) {
    const bool leftwards = y % 2 == 1;
    const int step = leftwards ? -1 : 1;
    std::fill(next_error.begin(), next_error.end(), std::array<int, 3>{});
    for (int i = 0; i < w; ++i) {
      const int x = leftwards ? w - 1 - i : i;
      const uint8_t* px = &rgb[3 * (y * k_width + static_cast<size_t>(x))];
      std::array<int, 3> want16{}, want{};
      for (int c = 0; c < 3; ++c) {
        want16[c] = std::clamp(16 * px[c] + (dither ? row_error[x + 1][c] : 0), 0, 16 * 255);
        want[c] = (want16[c] + 8) / 16;
      }
      const int chosen = nearest_colour(shown, want);
      indices[y * k_width + static_cast<size_t>(x)] = static_cast<uint8_t>(chosen);
      if (!dither) continue;
      for (int c = 0; c < 3; ++c) {
        const int error = want16[c] - 16 * shown[chosen][c];
        const int ahead = error * 7 / 16, behind = error * 3 / 16, below = error * 5 / 16;
        row_error[x + 1 + step][c] += ahead;
        next_error[x + 1 - step][c] += behind;
        next_error[x + 1][c] += below;
        next_error[x + 1 + step][c] += error - ahead - behind - below;
      }
    }
    std::swap(row_error, next_error);
  }
  return indices;
}

uint8_t to_6bit(const Magick::Color& c, int component) {
  const MagickCore::Quantum q = component == 0   ? c.redQuantum()
                                : component == 1 ? c.greenQuantum()
                                                 : c.blueQuantum();
  return static_cast<uint8_t>(MagickCore::ScaleQuantumToChar(q) >> 2);
}

// An image's colour map, or its colours in the order they first appear.
bool palette_of_image(const std::string& path, Magick::Image& image,
                      std::array<uint8_t, 768>& palette, int& entries, std::string& error) {
  if (image.classType() == Magick::PseudoClass && image.colorMapSize() > 0) {
    const size_t n = image.colorMapSize();
    if (n > 256) {
      error = path + ": its colour map has " + std::to_string(n) +
              " entries, and a palette has 256; give a picture of at most 256 colours";
      return false;
    }
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) palette[3 * i + c] = to_6bit(image.colorMap(i), c);
    entries = static_cast<int>(n);
    return true;
  }
  std::vector<bool> seen(1u << 18);
  std::vector<uint8_t> row(image.columns() * 3);
  for (size_t y = 0; y < image.rows(); ++y) {
    image.write(0, static_cast<ssize_t>(y), image.columns(), 1, "RGB", Magick::CharPixel,
                row.data());
    for (size_t x = 0; x < row.size(); x += 3) {
      const Rgb6 c{static_cast<uint8_t>(row[x] >> 2), static_cast<uint8_t>(row[x + 1] >> 2),
                   static_cast<uint8_t>(row[x + 2] >> 2)};
      if (seen[key_of(c)]) continue;
      if (entries == 256) {
        error = path +
                ": has more than 256 colours, so it gives no palette; give a picture "
                "of at most 256 colours, such as an indexed PNG or a GIF";
        return false;
      }
      seen[key_of(c)] = true;
      std::copy(c.begin(), c.end(), palette.begin() + 3 * entries++);
    }
  }
  return true;
}

}  // namespace

int free_entries(const ConvertOptions& options) {
  return static_cast<int>(std::count(options.kept.begin(), options.kept.end(), false));
}

bool convert_picture(const std::string& path, std::span<const uint8_t> bytes,
                     const ConvertOptions& options, Picture& picture, std::string& error) {
  const int free = free_entries(options);
  const int count = std::min(options.colours, free);
  if (count < 1) {
    error = path + ": every palette entry is kept, so none is left for the picture; keep fewer";
    return false;
  }
  Magick::Image image;
  if (!read_raster_image(path, bytes, RasterRead::as_shown, image, error)) return false;
  std::vector<Rgb6> colours;
  std::vector<uint8_t> indices;
  try {
    place_on_screen(image, options.fit);
    colours = choose_colours(image, count);
    const std::vector<uint8_t> rgb = rgb8_pixels(image);
    if (rgb.size() == 3 * picture.pixels.size()) indices = remap(rgb, colours, options.dither);
  } catch (const Magick::Exception& e) {
    error = path + ": cannot convert the image: " + magick_reason(e) +
            "; scale it down or save it in another format and try again";
    return false;
  }
  if (indices.size() != picture.pixels.size()) {
    error = path + ": the image came out at " + std::to_string(image.columns()) + "x" +
            std::to_string(image.rows()) + " pixels, not 320x200";
    return false;
  }
  std::array<uint8_t, 256> entry_of{};  // the free entry of each colour
  picture.palette = {};
  for (int entry = 0, next = 0; entry < 256; ++entry) {
    if (options.kept[entry]) {
      for (int c = 0; c < 3; ++c)
        picture.palette[3 * entry + c] = options.kept_palette[3 * entry + c] & 63;
      continue;
    }
    if (next < static_cast<int>(colours.size())) {
      for (int c = 0; c < 3; ++c) picture.palette[3 * entry + c] = colours[next][c];
      entry_of[next++] = static_cast<uint8_t>(entry);
    }
  }
  for (size_t p = 0; p < indices.size(); ++p) picture.pixels[p] = entry_of[indices[p]];
  return true;
}

bool read_palette_file(const std::string& path, std::span<const uint8_t> bytes,
                       std::array<uint8_t, 768>& palette, int& entries, std::string& error) {
  palette = {};
  entries = 0;
  Diagnostics quiet;
  ImportedPicture imported;
  if (import_picture(path, bytes, imported, quiet)) {
    palette = imported.picture.palette;
    entries = 256;
    return true;
  }
  PngLayout layout;
  Diagnostics png_diag;
  if (raster_format_of(bytes) == "PNG" && read_png_layout(path, bytes, layout, png_diag) &&
      layout.colour_type == 3)
    for (const PngChunkView& chunk : layout.chunks)
      if (std::memcmp(chunk.type.data(), "PLTE", 4) == 0) {
        entries = static_cast<int>(std::min<size_t>(chunk.data.size() / 3, 256));
        for (int i = 0; i < 3 * entries; ++i) palette[i] = static_cast<uint8_t>(chunk.data[i] >> 2);
        return true;
      }
  Magick::Image image;
  if (!read_raster_image(path, bytes, RasterRead::as_stored, image, error)) return false;
  try {
    return palette_of_image(path, image, palette, entries, error);
  } catch (const Magick::Exception& e) {
    error = path + ": cannot read its colours: " + magick_reason(e);
    return false;
  }
}

}  // namespace marquee::authoring
