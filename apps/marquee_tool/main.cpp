// marquee-tool: render, inspect and build presentations.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/printable.h"
#include "files/read_file.h"

namespace marquee::tool {

namespace {

constexpr const char* k_licence_text =
    "Copyright (c) 2026 the Marquee developers. Free software under the MIT licence:\n"
    "see " MARQUEE_INSTALL_DOCDIR
    "/LICENSE, and docs/licences.md beside it for the\n"
    "licences of the libraries it uses.";

// Lists the commands in the order they were registered. Each name is padded to ten columns, so
// "render" gets four spaces before the separating one; a name longer than ten characters would be
// cut.
std::string main_help(const std::vector<Command>& commands) {
  std::string text =
      "usage: marquee-tool COMMAND [ARGS...]\n\n"
      "Runs, inspects and builds Marquee presentations and the show folders they are\n"
      "made from.\n\ncommands:\n";
  for (const Command& c : commands) {
    std::string name = c.app->get_name();
    name.resize(10, ' ');
    text += "  " + name + " " + c.app->get_description() + "\n";
  }
  return text +
         "\n'marquee-tool COMMAND --help' describes a command; 'marquee-tool --version' says\n"
         "which marquee-tool this is.\n\n"
         "Exit codes: 0 success, 1 the run failed (an output that cannot be written, no\n"
         "display, ...), 2 bad usage or an input that cannot be read or is invalid.\n";
}

// The command whose help was asked for: the last one named on the line.
const CLI::App& deepest_command(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return deepest_command(*sub);
  return app;
}

// CLI11 names the option first in a missing-value message: "--frames: 1
// required TEXT missing".
std::string option_named_in(const std::string& message) {
  // For "--frames: 1 required TEXT missing" the colon is at index 8, which leaves "--frames". A
  // message without a colon is returned whole, so the error line still says something.
  const std::size_t colon = message.find(':');
  return colon == std::string::npos ? message : message.substr(0, colon);
}

// --version names the two versions this program reads.
static_assert(k_presentation_version == k_first_presentation_version + 1);

int parse_and_run(int argc, char** argv) {
  CLI::App app("Runs, inspects and builds Marquee presentations.", "marquee-tool");
  app.set_version_flag(
      "--version", std::string("marquee-tool ") + MARQUEE_VERSION + " (presentation file version " +
                       std::to_string(k_presentation_version) + "; reads versions " +
                       std::to_string(k_first_presentation_version) + " and " +
                       std::to_string(k_presentation_version) + ")\n" + k_licence_text);
  app.allow_extras();
  const std::vector<Command> commands = {
      add_render_command(app),  add_play_command(app),    add_new_command(app),
      add_unpack_command(app),  add_build_command(app),   add_check_command(app),
      add_info_command(app),    add_builtin_command(app), add_fonts_command(app),
      add_picture_command(app), add_studio_command(app),
  };
  const std::string help = main_help(commands);
  set_help_text(app, help);

  // "marquee-tool help [COMMAND]" is --help for the tool or the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    args.push_back("--help");
  }
  std::vector<const char*> line{argv[0]};
  for (const std::string& a : args) line.push_back(a.c_str());

  try {
    app.parse(static_cast<int>(line.size()), const_cast<char**>(line.data()));
  } catch (const CLI::CallForHelp&) {
    std::fputs(deepest_command(app).help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(deepest_command(app).help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string where = command_path(deepest_command(app));
    const std::string message = e.what();
    const std::size_t override_at = message.find(" was given a disallowed flag override");
    if (override_at != std::string::npos) {
      std::string flag = message.substr(0, override_at);
      if (flag.rfind('-', 0) != 0) flag = "--" + flag;
      return usage_error(flag + " takes no value; see 'marquee-tool " + where +
                         (where.empty() ? "" : " ") + "--help'");
    }
    return usage_error(option_named_in(e.what()) + " needs a value; see 'marquee-tool " + where +
                       (where.empty() ? "" : " ") + "--help'");
  } catch (const CLI::ParseError& e) {
    const std::string where = command_path(deepest_command(app));
    return usage_error(std::string(e.what()) + "; see 'marquee-tool " + where +
                       (where.empty() ? "" : " ") + "--help'");
  }
  for (const Command& c : commands)
    if (c.app->parsed()) return run_parsed(c);
  const std::vector<std::string> rest = app.remaining();
  if (rest.empty()) {
    std::fputs(help.c_str(), stdout);
    return 2;
  }
  if (rest[0].size() > 1 && rest[0][0] == '-')
    return usage_error("unknown option '" + rest[0] + "'; 'marquee-tool --help' lists the options");
  return usage_error("unknown command '" + rest[0] + "'; 'marquee-tool --help' lists the commands");
}

}  // namespace

int usage_error(const std::string& message) {
  std::fprintf(stderr, "marquee-tool: %s\n", files::printable(message).c_str());
  return 2;
}

int run_error(const std::string& message) {
  std::fprintf(stderr, "marquee-tool: %s\n", files::printable(message).c_str());
  return 1;
}

bool parse_number(const std::string& text, unsigned long long min, unsigned long long max,
                  unsigned long long& value) {
  // Nineteen digits are at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the loop cannot overflow. Signs and spaces fail the digit test, and
  // value is written only on success.
  if (text.empty() || text.size() > 19) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v < min || v > max) return false;
  value = v;
  return true;
}

bool load_presentation(const std::string& path, PresentationData& data, std::string& error) {
  if (!path.empty()) return files::read_presentation_file(path, data, error);
  if (!decode_presentation(builtin_presentation_file(), data, error)) {
    error = "the built-in presentation: " + error;
    return false;
  }
  return true;
}

}  // namespace marquee::tool

int main(int argc, char** argv) { return marquee::tool::parse_and_run(argc, argv); }
