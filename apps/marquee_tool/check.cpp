// marquee-tool check: the diagnostics of a show folder or presentation.
#include "authoring/check.h"

#include <cstdio>
#include <memory>

#include "authoring/show_folder.h"
#include "commands.h"
#include "sources.h"

namespace marquee::tool {

namespace {

constexpr const char* k_check_help =
    "usage: marquee-tool check SOURCE [--werror]\n\n"
    "Checks a show folder (or its show.toml), a presentation file (.mqp), a\n"
    "standalone player, a web page that 'build --html' wrote or a DOS program that\n"
    "'build --dos' wrote, and prints one line for each problem, as compilers do:\n\n"
    "  FILE:LINE:COLUMN: error|warning: message\n\n"
    "Errors are what 'marquee-tool build' refuses. Warnings name every value the show\n"
    "treats as out of range and say what the show will do with it. In a presentation\n"
    "file (or the one a player, page or DOS program carries) the position is line 1\n"
    "and the column its byte offset + 1, and the message names the record, the field\n"
    "and the byte.\n\n"
    "  --werror   count warnings as errors\n\n"
    "examples:\n"
    "  marquee-tool check myshow           # a show folder; silent when all is well\n"
    "  marquee-tool check myshow --werror  # warnings fail too, for a CI job\n"
    "  marquee-tool check show.mqp         # a presentation file, at its byte offsets\n\n"
    "Exit codes: 0 no errors, 2 errors (or warnings with --werror), bad usage or a\n"
    "source that cannot be read.\n";

}  // namespace

void check_source(const std::string& source, PresentationData& data, authoring::Diagnostics& diag) {
  if (const std::string dir = show_folder_of(source); !dir.empty()) {
    authoring::build_show_folder(dir, data, diag);
    return;
  }
  std::vector<uint8_t> bytes;
  SourceKind kind;
  uint64_t offset = 0;
  std::string error;
  if (!read_presentation_bytes(source, bytes, kind, offset, error)) {
    // The message names the file already; the diagnostic puts it first.
    if (error.rfind(source + ": ", 0) == 0) error.erase(0, source.size() + 2);
    diag.error({source, 0, 0}, error);
    return;
  }
  authoring::check_presentation_file(source, bytes, data, diag);
}

// The conditional covers the whole "or" expression. With no errors and three warnings the result
// is 0, or 2 under --werror; one error gives 2 either way.
int diagnostics_status(const authoring::Diagnostics& diag, bool werror) {
  return diag.has_errors() || (werror && diag.warning_count() > 0) ? 2 : 0;
}

Command add_check_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "check", "list every problem of a show folder or presentation, with its place",
      k_check_help);
  // Both values are shared between the option bindings and the returned function, since parsing
  // and running come after this function has ended.
  auto sources = std::make_shared<std::vector<std::string>>();
  auto werror = std::make_shared<bool>(false);
  command->add_option("SOURCE", *sources);
  add_switch(*command, "--werror", *werror);
  return {command, [command, sources, werror] {
            const char* usage = "check takes one show folder or file: marquee-tool check SOURCE";
            if (const int status = refuse_extras(*command, usage)) return status;
            if (sources->size() != 1) return usage_error(usage);
            auto data = std::make_unique<PresentationData>();
            authoring::Diagnostics diag;
            check_source((*sources)[0], *data, diag);
            // Printed before the status is worked out, so warnings are seen even when the check
            // succeeds.
            print_diagnostics(diag);
            return diagnostics_status(diag, *werror);
          }};
}

}  // namespace marquee::tool
