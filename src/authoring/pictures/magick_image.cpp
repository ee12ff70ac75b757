#include "authoring/pictures/magick_image.h"

#include <cstring>
#include <mutex>

#include "authoring/diagnostics.h"
#include "authoring/pictures/png_reader.h"

namespace marquee::authoring {

namespace {

// The largest image read: 16,384 pixels a side, and pixels held in memory
// only (never spilled to a disk cache), so a header that declares an
// enormous image is refused before its pixels are allocated. The system's
// own ImageMagick policy may lower these further.
constexpr MagickCore::MagickSizeType k_max_side_pixels = 16384;
constexpr MagickCore::MagickSizeType k_max_pixel_memory_bytes = 1024ull * 1024 * 1024;

struct RasterFormat {
  const char* coder;
  size_t at;  // offset of the signature
  const char* signature;
  size_t length;
};

// What the first bytes of each format hold. PNM: "P1".."P7" and a blank.
constexpr RasterFormat k_formats[] = {
    {"PNG", 0, "\x89PNG\r\n\x1a\n", 8},
    {"JPEG", 0, "\xff\xd8\xff", 3},
    {"GIF", 0, "GIF87a", 6},
    {"GIF", 0, "GIF89a", 6},
    {"BMP", 0, "BM", 2},
    {"TIFF", 0, "II*\0", 4},
    {"TIFF", 0, "MM\0*", 4},
    {"TIFF", 0, "II+\0", 4},  // BigTIFF
    {"TIFF", 0, "MM\0+", 4},
    {"WEBP", 8, "WEBP", 4},  // after "RIFF" and a length
    {"PSD", 0, "8BPS", 4},
    {"JP2", 0, "\0\0\0\x0cjP  \r\n\x87\n", 12},
    {"J2K", 0, "\xff\x4f\xff\x51", 4},
};

// ISO base media files (HEIF, AVIF) name their kind at byte 8, after the
// first box's length and "ftyp".
constexpr const char* k_heif_brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                         "heis", "mif1", "msf1", "avif", "avis"};

bool has(std::span<const uint8_t> bytes, size_t at, const char* text, size_t length) {
  return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// Only these coders may decode, whatever the bytes say; every delegate
// program, filter module and "@" list is refused. Rules read in order, the
// last that matches deciding.
constexpr const char* k_policy =
    "<policymap>"
    "<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"filter\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>"
    "<policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>"
    "<policy domain=\"coder\" rights=\"read\" "
    "pattern=\"{PNG,JPEG,GIF,BMP,TIFF,WEBP,PNM,PSD,PCX,JP2,J2K,HEIC,AVIF}\"/>"
    "</policymap>";

void start_magick() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    // Where the library already holds a policy of its own this is refused;
    // the coder is still the one named for the bytes, never one they choose.
    MagickCore::SetMagickSecurityPolicy(k_policy, exception);
    MagickCore::DestroyExceptionInfo(exception);
    Magick::ResourceLimits::width(k_max_side_pixels);
    Magick::ResourceLimits::height(k_max_side_pixels);
    Magick::ResourceLimits::memory(k_max_pixel_memory_bytes);
    Magick::ResourceLimits::map(0);
    Magick::ResourceLimits::disk(0);
  });
}

// Upright, in sRGB, opaque over black.
void normalise(Magick::Image& image) {
  image.autoOrient();
  if (image.colorSpace() != Magick::sRGBColorspace) image.colorSpace(Magick::sRGBColorspace);
  if (image.matte()) {
    image.backgroundColor(Magick::ColorRGB(0, 0, 0));
    image.alphaChannel(Magick::RemoveAlphaChannel);
  }
  image.repage();
}

std::string mebibytes(MagickCore::MagickSizeType bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

const char* const k_raster_formats_named =
    "PNG, JPEG, GIF, BMP, TIFF, WebP, PNM, PSD, PCX, JPEG 2000, HEIF or AVIF";

std::string raster_format_of(std::span<const uint8_t> bytes) {
  for (const RasterFormat& f : k_formats)
    if (has(bytes, f.at, f.signature, f.length) &&
        (std::strcmp(f.coder, "WEBP") != 0 || has(bytes, 0, "RIFF", 4)))
      return f.coder;
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      std::strchr(" \t\r\n", bytes[2]) != nullptr && bytes[2] != '\0')
    return "PNM";
  // PCX: the maker byte, a version (0, 2, 3, 4 or 5) and run-length coding.
  if (bytes.size() >= 128 && bytes[0] == 0x0a && bytes[1] <= 5 && bytes[1] != 1 && bytes[2] == 1)
    return "PCX";
  if (has(bytes, 4, "ftyp", 4))
    for (const char* brand : k_heif_brands)
      if (has(bytes, 8, brand, 4)) return std::strncmp(brand, "avi", 3) == 0 ? "AVIF" : "HEIC";
  return "";
}

std::string magick_reason(const std::exception& e) {
  std::string text = e.what();
  // "client: reason `description' @ error/coder.c/Function/line"
  const std::size_t at = text.find(" @ ");
  if (at != std::string::npos) text.resize(at);
  const std::size_t quote = text.find(" `");
  if (quote != std::string::npos) text.resize(quote);
  const std::size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon) text.erase(0, colon + 2);
  return text;
}

namespace {

std::string too_large(const std::string& path, const std::string& coder, const std::exception& e) {
  return path + ": the " + coder + " image is too large to read here: its pixels need more than " +
         "the " + mebibytes(Magick::ResourceLimits::memory()) + " of memory ImageMagick may use (" +
         magick_reason(e) + "); scale it down first";
}

}  // namespace

bool read_raster_image(const std::string& path, std::span<const uint8_t> bytes, RasterRead how,
                       Magick::Image& image, std::string& error) {
  if (bytes.empty()) {
    error = path + ": the file is empty; give an image file";
    return false;
  }
  const std::string coder = raster_format_of(bytes);
  if (coder.empty()) {
    error = path + ": not an image this command reads (" + k_raster_formats_named +
            "); save it in one of those formats";
    return false;
  }
  // A PNG's chunks are checked here first, so that a damaged one is named
  // at the chunk and byte where it breaks.
  PngLayout layout;
  Diagnostics png;
  if (coder == "PNG" && !read_png_layout(path, bytes, layout, png)) {
    error = path + ": " + png.all().front().message;
    return false;
  }
  if (coder == "PNG" && (layout.width > k_max_side_pixels || layout.height > k_max_side_pixels)) {
    error = path + ": the PNG is " + std::to_string(layout.width) + "x" +
            std::to_string(layout.height) + " pixels, more than the " +
            std::to_string(k_max_side_pixels) + " a side this reads; scale it down first";
    return false;
  }
  start_magick();
  try {
    Magick::Image read;
    read.subImage(0);
    read.subRange(1);
    // A photo is decoded at a fraction of its size where the JPEG's own
    // scaling keeps at least four times the screen's pixels each way.
    read.defineValue("jpeg", "size", "1280x960");
    try {
      read.read(Magick::Blob(bytes.data(), bytes.size()), Magick::Geometry(), coder);
    } catch (const Magick::WarningCorruptImage& w) {
      error = path + ": the " + coder + " image is damaged (" + magick_reason(w) +
              "); save it again from the program that made it";
      return false;
    } catch (const Magick::Warning&) {
      // A remark about the file (an unknown tag, a profile it ignores); the
      // image was read whole.
    }
    if (read.columns() == 0 || read.rows() == 0) {
      error = path + ": the " + coder +
              " file holds no image that can be read; it may be cut short: save it again";
      return false;
    }
    if (how == RasterRead::as_shown) normalise(read);
    image = read;
  } catch (const Magick::ErrorResourceLimit& e) {
    error = too_large(path, coder, e);
    return false;
  } catch (const Magick::ErrorCache& e) {
    error = too_large(path, coder, e);
    return false;
  } catch (const Magick::Exception& e) {
    error = path + ": cannot read the " + coder + " image: " + magick_reason(e) +
            "; check that the file is whole, or save it again";
    return false;
  }
  return true;
}

}  // namespace marquee::authoring
