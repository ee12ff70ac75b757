// marquee-tool fonts: the video BIOS fonts as raw glyph tables, and a
// specimen sheet of every font a presentation can draw its text from.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "export/font_chart.h"
#include "export/png_image.h"
#include "files/atomic_file.h"
#include "files/output_name.h"
#include "files/output_set.h"
#include "files/temporaries.h"
#include "hw/rom_fonts.h"

namespace marquee::tool {

namespace {

// Help for the group alone; the two subcommands below it carry their own texts, installed by their
// own add_command calls.
constexpr const char* k_fonts_help =
    "usage: marquee-tool fonts export DIR\n"
    "       marquee-tool fonts specimen OUT.png [FILE.mqp]\n\n"
    "  export    writes the three video BIOS fonts as raw glyph tables, one byte per\n"
    "            glyph row, bit 7 the leftmost pixel\n"
    "  specimen  draws all 256 glyphs of every font the scroll text can use\n\n"
    "'marquee-tool fonts export --help' and 'marquee-tool fonts specimen --help' say more.\n";

constexpr const char* k_export_help =
    "usage: marquee-tool fonts export DIR\n\n"
    "Writes the video BIOS fonts into DIR (made if it does not exist):\n"
    "  rom8x8.bin   2,048 bytes: the 128 glyphs of BIOS font 3 and the 128 that follow\n"
    "  rom8x14.bin  3,584 bytes: 256 glyphs of 14 rows (BIOS font 2)\n"
    "  rom8x16.bin  4,096 bytes: 256 glyphs of 16 rows (BIOS font 6, the text-mode font)\n"
    "Glyph k starts at byte k x rows; each byte is one row, bit 7 the leftmost pixel.\n"
    "All three files are written, or none. Exit codes: 0 written, 1 DIR cannot be\n"
    "written, 2 bad usage.\n";

constexpr const char* k_specimen_help =
    "usage: marquee-tool fonts specimen OUT.png [FILE.mqp]\n\n"
    "Draws all 256 glyphs of the 8x8, 8x14 and 8x16 ROM fonts and of font bank 0 of\n"
    "the presentation (the built-in one without FILE.mqp), 16 by 16 per font, with\n"
    "the character codes in hex: row label + column label. Pixels are shown twice\n"
    "their size. Exit codes: 0 written, 1 OUT.png cannot be written, 2 bad usage or\n"
    "a presentation that cannot be read.\n";

int export_fonts(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    return run_error(dir + ": cannot make a folder there (" +
                     (ec ? ec.message() : "a file of that name is in the way") +
                     "); give a folder you can write");
  }
  // All three go to temporary names first and are renamed only when every
  // one of them has been written; a failure or a signal removes only those
  // temporaries, never a file that was there before.
  files::TemporariesRemovedOnSignals signals;
  files::OutputSet outputs;
  std::string error;
  for (const hw::RomFont& f : hw::rom_fonts()) {
    const std::string name = "rom8x" + std::to_string(f.rows) + ".bin";
    if (outputs.add((std::filesystem::path(dir) / name).string(), error) != files::OutputCheck::ok)
      return run_error(error);
  }
  if (!outputs.open(error)) return run_error(error);
  std::size_t i = 0;
  for (const hw::RomFont& f : hw::rom_fonts()) {
    const size_t bytes = 256 * f.rows;
    if (std::fwrite(f.glyphs, 1, bytes, outputs.stream(i)) != bytes)
      return run_error(outputs.file(i).path() + ": cannot write (disk full?)");
    ++i;
  }
  if (!outputs.commit(error)) return run_error(error);
  return 0;
}

int specimen(const std::string& out, const std::string& input) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (!files::check_output_extension(out, ".png", error)) return usage_error(error);
  if (!load_presentation(input, *data, error)) return usage_error(error);
  std::string source = "built-in";
  if (!input.empty()) source = std::filesystem::path(input).filename().string();
  files::TemporariesRemovedOnSignals signals;
  if (!exports::write_png_file(out, exports::draw_font_chart(source, data->font_banks[0]), error))
    return run_error(error);
  return 0;
}

// Has to run before the names are used. An empty FILE.mqp passed on to specimen would mean the
// built-in presentation, so a script with an unset variable would get a sheet of the wrong show
// and no error.
bool has_empty_name(const std::vector<std::string>& names) {
  for (const std::string& a : names)
    if (a.empty()) return true;
  return false;
}

constexpr const char* k_empty_name =
    "an empty name was given; fonts needs a real file or folder name";

}  // namespace

Command add_fonts_command(CLI::App& app) {
  CLI::App* fonts = add_command(
      app, "fonts", "export the ROM fonts or draw a specimen of every font", k_fonts_help);
  CLI::App* export_command = add_command(*fonts, "export", "", k_export_help);
  CLI::App* specimen_command = add_command(*fonts, "specimen", "", k_specimen_help);
  auto export_args = std::make_shared<std::vector<std::string>>();
  auto specimen_args = std::make_shared<std::vector<std::string>>();
  export_command->add_option("DIR", *export_args);
  specimen_command->add_option("OUT", *specimen_args);
  // One function serves the whole group and picks the branch by which subcommand was parsed. It
  // captures the CLI::App pointers by value; their objects belong to app, which therefore has to
  // live until the command has run.
  return {
      fonts, [=] {
        if (export_command->parsed()) {
          const char* usage = "fonts export needs one folder: marquee-tool fonts export DIR";
          if (has_empty_name(*export_args)) return usage_error(k_empty_name);
          // Comes before the count, so that an unknown option is reported by its name and not as a
          // wrong number of folders.
          if (const int status = refuse_extras(*export_command, usage)) return status;
          if (export_args->size() != 1) return usage_error(usage);
          return export_fonts((*export_args)[0]);
        }
        if (specimen_command->parsed()) {
          const char* usage =
              "fonts specimen needs an output image: marquee-tool fonts specimen OUT.png "
              "[FILE.mqp]";
          if (has_empty_name(*specimen_args)) return usage_error(k_empty_name);
          if (const int status = refuse_extras(*specimen_command, usage)) return status;
          if (specimen_args->empty() || specimen_args->size() > 2) return usage_error(usage);
          // With one name the second argument is empty, which load_presentation takes as the
          // request for the built-in show.
          return specimen((*specimen_args)[0],
                          specimen_args->size() == 2 ? (*specimen_args)[1] : "");
        }
        // Reached when neither subcommand was recognised, so whatever was typed after "fonts" is
        // still here. Nothing at all, something that starts with a dash, and any other word each
        // get their own message; "fonts list" ends as an unknown fonts command. All three return
        // 2.
        const std::vector<std::string> rest = fonts->remaining();
        if (rest.empty())
          return usage_error(
              "fonts needs a command: 'marquee-tool fonts export DIR' or "
              "'marquee-tool fonts specimen OUT.png [FILE.mqp]'");
        if (rest[0].size() > 1 && rest[0][0] == '-')
          return usage_error("unknown option '" + rest[0] + "'; see 'marquee-tool fonts --help'");
        return usage_error("unknown fonts command '" + rest[0] +
                           "'; use 'marquee-tool fonts export DIR' or " +
                           "'marquee-tool fonts specimen OUT.png [FILE.mqp]'");
      }};
}

}  // namespace marquee::tool
