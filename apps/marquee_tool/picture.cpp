// marquee-tool picture: any image made into a show folder's picture.png.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "authoring/pictures/picture_convert.h"
#include "authoring/pictures/picture_import.h"
#include "commands.h"
#include "files/output_name.h"
#include "files/output_set.h"
#include "files/printable.h"
#include "files/read_file.h"

namespace marquee::tool {

namespace {

constexpr const char* k_picture_help =
    "usage: marquee-tool picture IN OUT.png [--fit] [--colours N]\n"
    "                            [--dither | --no-dither] [--keep A-B]...\n"
    "                            [--palette FILE] [--cycle A-B[:SPEED[:up]]]...\n\n"
    "Makes any image (a photo, a painting, a drawing: PNG, JPEG, GIF, BMP, TIFF, WebP,\n"
    "PNM, PSD, PCX, JPEG 2000, HEIF or AVIF) into a show's picture: an indexed PNG of\n"
    "320x200 pixels in at most 256 colours, which a show folder takes as picture.png.\n"
    "The screen is seen at 4:3, so the image keeps its shapes there; an image of\n"
    "exactly 320x200 is taken pixel for pixel.\n\n"
    "  --fit            scale the whole image onto the screen, with black bars where\n"
    "                   its shape differs (default: fill the screen and crop the rest)\n"
    "  --colours N      at most N colours, 1..256 (default 256); with --keep, at most as\n"
    "                   many as the entries left free (--colors is the same)\n"
    "  --dither         mix neighbouring colours to show the shades between them\n"
    "                   (the default)\n"
    "  --no-dither      give each pixel the nearest colour: flat areas, hard edges\n"
    "  --keep A-B       leave palette entries A to B (0..255; or one entry A) out of the\n"
    "                   picture, for the scroll text's gradients and for cycle ranges:\n"
    "                   no pixel uses them, and they are black unless --palette is given.\n"
    "                   Repeatable. The picture's colours take the other entries, the\n"
    "                   darkest first\n"
    "  --palette FILE   the colours of the kept entries: entry E comes from entry E of\n"
    "                   FILE's palette (a show picture, an indexed PNG, a GIF, ...)\n"
    "  --cycle A-B[:SPEED[:up]]\n"
    "                   store entries A to B (A below B) as a colour-cycling range, which\n"
    "                   a show folder takes as its cycle slots when show.toml has no\n"
    "                   [[cycle]]. SPEED: ticks of the 70 Hz retrace between steps,\n"
    "                   1..127 (default 4); colours move to higher entries, or to lower\n"
    "                   ones with ':up'. Repeatable, up to 16 ranges\n"
    "  -q, --quiet      no closing line of what was written\n\n"
    "Examples:\n"
    "  marquee-tool picture holiday.jpg myshow/picture.png\n"
    "  marquee-tool picture sky.png myshow/picture.png --fit --colours 64 --no-dither\n"
    "  marquee-tool picture lake.jpg myshow/picture.png --keep 192-255 \\\n"
    "      --palette ramps.png --cycle 224-239:2\n\n"
    "Only image files are read: a name is always a file's name, never one of\n"
    "ImageMagick's coders ('label:', 'msl:', '@list'), and no delegate program runs.\n"
    "OUT.png is written under a temporary name and renamed when it is whole; it may\n"
    "not be IN or FILE.\n\n"
    "Exit codes: 0 written, 1 OUT.png could not be written, 2 bad usage or an image\n"
    "that cannot be read.\n";

// The largest image file read: 256 MiB.
constexpr uint64_t k_max_image_bytes = 256ull << 20;
constexpr int k_default_cycle_speed = 4;

struct PictureArgs {
  std::vector<std::string> files;
  std::vector<std::string> keep;
  std::vector<std::string> cycle;
  std::string colours, palette;
  bool fit = false, dither = false, no_dither = false, quiet = false;
  CLI::Option* colours_option = nullptr;
  CLI::Option* palette_option = nullptr;
};

// "A-B" or "A", entries 0..255, A not above B.
bool parse_entries(const std::string& text, unsigned& first, unsigned& last) {
  const std::size_t dash = text.find('-');
  unsigned long long a = 0, b = 0;
  if (!parse_number(text.substr(0, dash), 0, 255, a)) return false;
  b = a;
  if (dash != std::string::npos && !parse_number(text.substr(dash + 1), 0, 255, b)) return false;
  if (a > b) return false;
  first = static_cast<unsigned>(a);
  last = static_cast<unsigned>(b);
  return true;
}

// "A-B[:SPEED[:down|up]]" as a cycle slot; empty error when it is one.
std::string parse_cycle(const std::string& text, CycleSlot& slot) {
  const std::string usage = "--cycle " + text +
                            ": give A-B[:SPEED[:up]], entries A below B (0..255) and SPEED 1..127, "
                            "as in --cycle 224-239:2";
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t colon = text.find(':', at);
    parts.push_back(text.substr(at, colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  unsigned first = 0, last = 0;
  unsigned long long speed = k_default_cycle_speed;
  if (parts.size() > 3 || text.find('-') == std::string::npos ||
      !parse_entries(parts[0], first, last) ||
      (parts.size() > 1 && !parse_number(parts[1], 1, 127, speed)) ||
      (parts.size() > 2 && parts[2] != "up" && parts[2] != "down"))
    return usage;
  if (first == last)
    return "--cycle " + text + ": a range of one entry does not cycle; give two entries or more";
  slot = {static_cast<uint8_t>(first), static_cast<uint8_t>(last), static_cast<uint8_t>(speed),
          static_cast<uint8_t>(parts.size() > 2 && parts[2] == "up" ? 1 : 0), 0};
  return "";
}

// A name such as "label:x" or "msl:x": a file of that name is read as a
// file, and where there is none the message says why nothing else is read.
bool looks_like_coder(const std::string& name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool read_image_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  if (files::read_whole_file(path, bytes, error, k_max_image_bytes)) return true;
  std::error_code ec;
  if (looks_like_coder(path) && !std::filesystem::exists(path, ec))
    error = "'" + path + "' is no file: picture reads image files only, never ImageMagick's '" +
            path.substr(0, path.find(':') + 1) + "' and other coder names; check the path";
  return false;
}

int run_picture(const CLI::App& command, const PictureArgs& a) {
  const char* usage = "picture needs an image and an output: marquee-tool picture IN OUT.png";
  if (const int status = refuse_extras(command, usage)) return status;
  if (a.files.size() != 2 || a.files[0].empty() || a.files[1].empty()) return usage_error(usage);
  const std::string& in = a.files[0];
  const std::string& out = a.files[1];
  if (a.dither && a.no_dither) return usage_error("give --dither or --no-dither, not both");

  authoring::ConvertOptions options;
  options.fit = a.fit ? authoring::PictureFit::fit : authoring::PictureFit::fill;
  options.dither = !a.no_dither;
  unsigned long long colours = 256;
  if (a.colours_option->count() > 0 && !parse_number(a.colours, 1, 256, colours))
    return usage_error("--colours " + a.colours + ": give a number of colours from 1 to 256");
  options.colours = static_cast<int>(colours);
  for (const std::string& k : a.keep) {
    unsigned first = 0, last = 0;
    if (!parse_entries(k, first, last))
      return usage_error("--keep " + k +
                         ": give palette entries A-B (A not above B) or one entry, 0..255, "
                         "as in --keep 192-255");
    for (unsigned e = first; e <= last; ++e) options.kept[e] = true;
  }
  if (authoring::free_entries(options) == 0)
    return usage_error(
        "--keep keeps all 256 palette entries, so none is left for the picture; "
        "keep fewer");
  if (a.palette_option->count() > 0 && a.keep.empty())
    return usage_error("--palette gives the colours of the kept entries; say which with --keep");
  if (a.palette_option->count() > 0 && a.palette.empty())
    return usage_error("--palette needs a file name");
  if (a.cycle.size() > 16)
    return usage_error("--cycle is given " + std::to_string(a.cycle.size()) +
                       " times, and a show has 16 cycle slots; give at most 16");
  std::vector<CycleSlot> ranges;
  for (const std::string& c : a.cycle) {
    CycleSlot slot;
    const std::string problem = parse_cycle(c, slot);
    if (!problem.empty()) return usage_error(problem);
    ranges.push_back(slot);
  }

  std::string error;
  if (!files::check_output_extension(out, ".png", error)) return usage_error(error);
  files::OutputSet outputs;
  outputs.add_input(in);
  if (!a.palette.empty()) outputs.add_input(a.palette);
  switch (outputs.add(out, error)) {
    case files::OutputCheck::ok: break;
    case files::OutputCheck::unusable: return run_error(error);
    case files::OutputCheck::conflict: return usage_error(error);
  }

  if (!a.palette.empty()) {
    std::vector<uint8_t> bytes;
    int entries = 0;
    if (!read_image_file(a.palette, bytes, error) ||
        !authoring::read_palette_file(a.palette, bytes, options.kept_palette, entries, error))
      return usage_error(error);
    int last_kept = 255;
    while (!options.kept[last_kept]) --last_kept;
    if (last_kept >= entries)
      return usage_error(a.palette + ": its palette has " + std::to_string(entries) +
                         " entries, and --keep keeps entry " + std::to_string(last_kept) +
                         "; give a palette that has it, or keep lower entries");
  }
  std::vector<uint8_t> bytes;
  if (!read_image_file(in, bytes, error)) return usage_error(error);
  auto picture = std::make_unique<Picture>();
  if (!authoring::convert_picture(in, bytes, options, *picture, error)) return usage_error(error);
  std::vector<uint8_t> png;
  if (!authoring::encode_picture_png(*picture, ranges, png, error))
    return run_error(out + ": " + error);
  if (!outputs.open(error)) return run_error(error);
  if (std::fwrite(png.data(), 1, png.size(), outputs.stream(0)) != png.size())
    return run_error(out + ": cannot write (disk full?); free some space and try again");
  if (!outputs.commit(error)) return run_error(error);
  if (!a.quiet) {
    std::array<bool, 256> used{};
    for (const uint8_t p : picture->pixels) used[p] = true;
    const auto in_use = std::count(used.begin(), used.end(), true);
    std::fprintf(stderr, "wrote %s: 320x200, %d colours\n", files::printable(out).c_str(),
                 static_cast<int>(in_use));
  }
  return 0;
}

}  // namespace

Command add_picture_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "picture", "make any image into a show's 320x200 picture.png", k_picture_help);
  auto a = std::make_shared<PictureArgs>();
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  // Repeatable: each --keep and --cycle takes one value.
  const auto all = CLI::MultiOptionPolicy::TakeAll;
  command->add_option("FILES", a->files);
  add_switch(*command, "--fit", a->fit);
  a->colours_option =
      command->add_option("--colours,--colors", a->colours)->multi_option_policy(last);
  add_switch(*command, "--dither", a->dither);
  add_switch(*command, "--no-dither", a->no_dither);
  add_switch(*command, "-q,--quiet", a->quiet);
  command->add_option("--keep", a->keep)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(all);
  a->palette_option = command->add_option("--palette", a->palette)->multi_option_policy(last);
  command->add_option("--cycle", a->cycle)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(all);
  return {command, [command, a] { return run_picture(*command, *a); }};
}

}  // namespace marquee::tool
