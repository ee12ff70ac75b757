#include <cstdio>
#include <memory>

#include "commands.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/atomic_file.h"
#include "files/output_name.h"
#include "files/temporaries.h"

namespace marquee::tool {

namespace {

constexpr const char* k_builtin_help =
    "usage: marquee-tool builtin FILE.mqp\n\n"
    "Writes the presentation that marquee plays by default to FILE.mqp, as a starting\n"
    "point for your own show or to render it with 'marquee-tool render FILE.mqp'.\n"
    "('marquee-tool new DIR' writes it as a show folder you can edit.)\n";

}  // namespace

Command add_builtin_command(CLI::App& app) {
  CLI::App* command =
      add_command(app, "builtin", "write the built-in presentation file", k_builtin_help);
  auto files = std::make_shared<std::vector<std::string>>();
  command->add_option("FILE", *files);
  return {command, [command, files] {
            const char* usage =
                "builtin needs exactly one output file: marquee-tool builtin FILE.mqp";
            if (const int status = refuse_extras(*command, usage)) return status;
            if (files->size() != 1 || (*files)[0].empty()) return usage_error(usage);
            std::string error;
            if (!files::check_output_extension((*files)[0], ".mqp", error))
              return usage_error(error);
            files::TemporariesRemovedOnSignals signals;
            if (!files::write_file_atomically((*files)[0], builtin_presentation_file(), error))
              return run_error(error);
            return 0;
          }};
}

}  // namespace marquee::tool
