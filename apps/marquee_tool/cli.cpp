/*
 * Wraps CLI11 so that the commands keep their own wording. add_command makes a subcommand that
 * prints fixed help and lets unknown arguments through parsing. Each command must then call
 * refuse_extras, or such arguments would be silently ignored.
 */
#include "cli.h"

#include <memory>

#include "commands.h"

namespace marquee::tool {

namespace {

// Prints the command's help text exactly as written.
class WrittenHelp : public CLI::Formatter {
 public:
  explicit WrittenHelp(std::string text) : text_(std::move(text)) {}
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return text_;
  }

 private:
  std::string text_;
};

}  // namespace

void set_help_text(CLI::App& app, const std::string& text) {
  app.formatter(std::make_shared<WrittenHelp>(text));
}

CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& summary,
                      const std::string& help_text) {
  CLI::App* command = parent.add_subcommand(name, summary);
  set_help_text(*command, help_text);
  command->allow_extras();
  // "render a.mqp --frames 1" and "render --frames 1 a.mqp" mean the same.
  command->positionals_at_end(false);
  return command;
}

CLI::Option* add_switch(CLI::App& command, const std::string& name, bool& value) {
  return command.add_flag(name, value)->disable_flag_override();
}

std::string command_path(const CLI::App& command) {
  std::string path;
  // Climbs from the command to the root, putting each name in front: "export" becomes "fonts
  // export". The root has no parent, which ends the loop before its name is added.
  for (const CLI::App* a = &command; a != nullptr && a->get_parent() != nullptr;
       a = a->get_parent())
    path = path.empty() ? a->get_name() : a->get_name() + " " + path;
  return path;
}

int refuse_extras(const CLI::App& command, const std::string& too_many) {
  const std::vector<std::string> extras = command.remaining();
  // Options are looked for among all extras first, so a mistyped option is named even when it
  // follows a surplus word. A lone "-" counts as a word.
  for (const std::string& a : extras)
    if (a.size() > 1 && a[0] == '-')
      return usage_error("unknown option '" + a + "'; see 'marquee-tool " + command_path(command) +
                         " --help'");
  if (!extras.empty()) return usage_error(too_many);
  return 0;
}

}  // namespace marquee::tool
