// marquee-tool info: what a show folder, presentation file, standalone
// player, web page or DOS program holds.
#include "authoring/info.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "core/presentation_codec.h"
#include "files/printable.h"
#include "sources.h"

namespace marquee::tool {

namespace {

constexpr const char* k_info_help =
    "usage: marquee-tool info SOURCE [--json]\n\n"
    "Says what a presentation file (.mqp), a standalone player, a web page that\n"
    "'build --html' wrote, a DOS program that 'build --dos' wrote or a show folder\n"
    "(or its show.toml) holds: its title and author, the start-up effect and\n"
    "transitions by name, the cycle slots in use, the band, the fonts the script\n"
    "selects, the script's length and first words, the tune's note count and playing\n"
    "time and the closing line. For a standalone player it also names the Debian\n"
    "packages the player needs to run, for a web page gives its size, and for a DOS\n"
    "program the sizes of its player and of its presentation, compressed and whole,\n"
    "and the PC it needs.\n\n"
    "  --json   the same as one JSON object, for scripts\n\n"
    "examples:\n"
    "  marquee-tool info myshow                # a show folder, as it would build\n"
    "  marquee-tool info show.mqp --json       # a presentation file, for a script\n\n"
    "Exit codes: 0 success, 2 bad usage or a file that is no presentation.\n";

// 1234567 as "1,234,567".
std::string with_thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

int describe(const std::string& path, bool json) {
  auto data = std::make_unique<PresentationData>();
  authoring::PresentationInfo about{path, "show folder", 0};
  if (!show_folder_of(path).empty()) {
    if (const int status = load_source(path, *data, false)) return status;
    // The names and texts it quotes come from the files.
    std::fputs(files::printable_lines(json ? authoring::describe_presentation_json(*data, about)
                                           : authoring::describe_presentation(*data, about))
                   .c_str(),
               stdout);
    return 0;
  }
  std::vector<uint8_t> bytes;
  SourceKind kind;
  std::string error;
  authoring::DosProgramParts dos;
  if (!read_presentation_bytes(path, bytes, kind, about.offset_bytes, error, &dos))
    return usage_error(error);
  if (!decode_presentation(bytes, *data, error)) return usage_error(path + ": " + error);
  std::error_code ec;
  const uint64_t file_bytes = std::filesystem::file_size(path, ec);
  about.kind = kind == SourceKind::player        ? "standalone player"
               : kind == SourceKind::page        ? "web page"
               : kind == SourceKind::dos_program ? "DOS program"
                                                 : "presentation";
  // A page is all one file: its size is what there is to send.
  if (kind == SourceKind::page && !json)
    about.kind = "Marquee web page, " + with_thousands(ec ? 0 : file_bytes) + " bytes";
  if (kind == SourceKind::dos_program && !json)
    about.kind = "DOS program, " + with_thousands(ec ? 0 : file_bytes) + " bytes: its player " +
                 with_thousands(dos.player_bytes) + " bytes, the presentation " +
                 with_thousands(dos.presentation_bytes) + " bytes compressed to " +
                 with_thousands(dos.compressed_bytes);
  std::string text = json ? authoring::describe_presentation_json(*data, about)
                          : authoring::describe_presentation(*data, about);
  // The object's first members, so that the rest keeps its order.
  std::string first;
  if ((kind == SourceKind::page || kind == SourceKind::dos_program) && !ec)
    first += "  \"file_bytes\": " + std::to_string(file_bytes) + ",\n";
  if (kind == SourceKind::dos_program)
    first += "  \"dos_player_bytes\": " + std::to_string(dos.player_bytes) +
             ",\n  \"compressed_bytes\": " + std::to_string(dos.compressed_bytes) +
             ",\n  \"presentation_bytes\": " + std::to_string(dos.presentation_bytes) + ",\n";
  if (json && text.starts_with("{\n")) text.insert(2, first);
  if (kind == SourceKind::dos_program && !json)
    text +=
        "  runs on: a PC with a 386 or later, VGA and a PC speaker, under MS-DOS 3.3 or later or "
        "FreeDOS (docs/dos.md)\n";
  // The names and texts it quotes come from the file.
  std::fputs(files::printable_lines(text).c_str(), stdout);
  return 0;
}

}  // namespace

Command add_info_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "info", "say what a show, presentation, player, page or DOS program holds", k_info_help);
  auto files = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  command->add_option("SOURCE", *files);
  add_switch(*command, "--json", *json);
  return {command, [command, files, json] {
            const char* usage = "info takes one file or show folder: marquee-tool info SOURCE";
            if (const int status = refuse_extras(*command, usage)) return status;
            if (files->size() != 1) return usage_error(usage);
            return describe((*files)[0], *json);
          }};
}

}  // namespace marquee::tool
