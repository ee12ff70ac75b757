// marquee-tool info: what a presentation file or standalone player holds.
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
    "usage: marquee-tool info FILE [--json]\n\n"
    "Says what a presentation file (.mqp), a standalone player or a show folder\n"
    "holds: the start-up effect and transitions by name, the cycle slots in use, the\n"
    "band, the fonts the script selects, the script's length and first words, the\n"
    "tune's note count and playing time and the closing line. For a standalone\n"
    "player it also names the Debian packages the player needs to run.\n\n"
    "  --json   the same as one JSON object, for scripts\n\n"
    "Exit codes: 0 success, 2 bad usage or a file that is no presentation.\n";

}  // namespace

Command add_info_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "info", "say what a presentation or standalone player holds, in words", k_info_help);
  auto files = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  command->add_option("FILE", *files);
  add_switch(*command, "--json", *json);
  return {command, [command, files, json] {
            const char* usage = "info takes one file: marquee-tool info FILE [--json]";
            if (const int status = refuse_extras(*command, usage)) return status;
            if (files->size() != 1) return usage_error(usage);
            const std::string& path = (*files)[0];
            std::error_code ec;
            if (std::filesystem::is_directory(path, ec)) {
              auto data = std::make_unique<PresentationData>();
              if (const int status = load_source(path, *data, false)) return status;
              const authoring::PresentationInfo about{path, "show folder", 0};
              std::fputs(printable_lines(*json ? authoring::describe_presentation_json(*data, about)
                                               : authoring::describe_presentation(*data, about))
                             .c_str(),
                         stdout);
              return 0;
            }
            std::vector<uint8_t> bytes;
            SourceKind kind;
            authoring::PresentationInfo about;
            std::string error;
            if (!read_presentation_bytes(path, bytes, kind, about.offset_bytes, error))
              return usage_error(error);
            auto data = std::make_unique<PresentationData>();
            if (!decode_presentation(bytes, *data, error)) return usage_error(path + ": " + error);
            about.file = path;
            about.kind = kind == SourceKind::player ? "standalone player" : "presentation";
            const std::string text = *json ? authoring::describe_presentation_json(*data, about)
                                           : authoring::describe_presentation(*data, about);
            // The names and texts it quotes come from the file.
            std::fputs(printable_lines(text).c_str(), stdout);
            return 0;
          }};
}

}  // namespace marquee::tool
