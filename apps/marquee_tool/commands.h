// The subcommands of marquee-tool. Each adds itself to the command line and
// returns what runs it; a run returns the process exit code: 0 success, 1
// the run failed, 2 bad usage or an invalid input file.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "core/presentation.h"

namespace marquee::tool {

struct Command {
  CLI::App* app;
  Run run;
};

Command add_render_command(CLI::App& app);
Command add_play_command(CLI::App& app);
Command add_new_command(CLI::App& app);
Command add_unpack_command(CLI::App& app);
Command add_build_command(CLI::App& app);
Command add_check_command(CLI::App& app);
Command add_info_command(CLI::App& app);
Command add_builtin_command(CLI::App& app);
Command add_fonts_command(CLI::App& app);
Command add_picture_command(CLI::App& app);
Command add_studio_command(CLI::App& app);

// Prints "marquee-tool: message" to stderr, its control characters written
// out (files/printable.h), and returns 2.
int usage_error(const std::string& message);
// The same, returning 1.
int run_error(const std::string& message);
// Parses a decimal number in [min, max]; false if it is not one.
bool parse_number(const std::string& text, unsigned long long min, unsigned long long max,
                  unsigned long long& value);
// The standalone player of a presentation: a copy of the marquee program
// (beside marquee-tool, then in the install prefix) with it appended. False
// with error naming out when there is no marquee program.
bool make_player(const std::string& out, const std::vector<uint8_t>& presentation,
                 std::vector<uint8_t>& program, std::string& error);
// The presentation in path, or the built-in one when path is empty.
bool load_presentation(const std::string& path, PresentationData& data, std::string& error);

}  // namespace marquee::tool
