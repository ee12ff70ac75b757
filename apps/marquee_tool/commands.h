// The subcommands of marquee-tool. Each returns the process exit code:
// 0 success, 1 the run failed, 2 bad usage or an invalid input file.
#pragma once

#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee::tool {

using Args = std::vector<std::string>;

int render_command(const Args& args);
int builtin_command(const Args& args);
int fonts_command(const Args& args);
int play_command(const Args& args);

// Prints "marquee-tool: message" to stderr and returns 2.
int usage_error(const std::string& message);
// Parses a decimal number in [min, max]; false if it is not one.
bool parse_number(const std::string& text, unsigned long long min, unsigned long long max,
                  unsigned long long& value);
// The presentation in path, or the built-in one when path is empty.
bool load_presentation(const std::string& path, PresentationData& data, std::string& error);

}  // namespace marquee::tool
