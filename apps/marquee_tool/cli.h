// The command line of marquee-tool on CLI11: each command is a subcommand
// with its own hand-written help text, and every parse error becomes one
// line that says what to type, with exit code 2.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace marquee::tool {

// What runs a command once its arguments are parsed; returns the exit code.
using Run = std::function<int()>;

// A subcommand of parent whose --help prints help_text as written. It keeps
// arguments it does not know in remaining(), so that refuse_extras can say
// what is wrong in our own words.
CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& summary,
                      const std::string& help_text);

// --help on app prints text as written.
void set_help_text(CLI::App& app, const std::string& text);

// A flag that takes no value: "--werror=3" is refused.
CLI::Option* add_switch(CLI::App& command, const std::string& name, bool& value);

// Exit code 2 with "unknown option" for the first option that command did
// not know, or with too_many for the first extra argument; 0 when none.
int refuse_extras(const CLI::App& command, const std::string& too_many);

// The words after "marquee-tool" that name a parsed command, "render" or
// "fonts export".
std::string command_path(const CLI::App& command);

struct Command;

// Runs the command that the line named, once it is parsed. With
// MARQUEE_PARSE_ONLY=1 in the environment nothing runs: an option or
// argument the command does not take is still refused (exit 2), and
// otherwise one JSON line on standard output names the command, every
// option it takes and its subcommands, and the exit code is 0. The docs'
// test parses each command line they show this way, with the real parser,
// and checks each command's --help against its options.
int run_parsed(const Command& command);

}  // namespace marquee::tool
