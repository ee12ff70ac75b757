#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

const CLI::App& deepest_parsed(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return deepest_parsed(*sub);
  return app;
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? ", \"" : "\"") + item + "\"";
  return out + "]";
}

}  // namespace

int run_parsed(const Command& command) {
  const char* parse_only = std::getenv("MARQUEE_PARSE_ONLY");
  if (parse_only == nullptr || std::strcmp(parse_only, "1") != 0) return command.run();
  const CLI::App& app = deepest_parsed(*command.app);
  if (const int status = refuse_extras(app, "'marquee-tool " + command_path(app) +
                                                "' takes no more arguments; see 'marquee-tool " +
                                                command_path(app) + " --help'"))
    return status;
  // Option and command names are letters, digits and dashes: nothing to
  // escape in JSON.
  std::vector<std::string> options, commands;
  for (const CLI::Option* option : app.get_options()) {
    if (option == app.get_help_ptr()) continue;
    for (const std::string& name : option->get_snames()) options.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
  }
  for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
  std::printf("{\"command\": \"%s\", \"options\": %s, \"commands\": %s}\n",
              command_path(app).c_str(), json_list(options).c_str(), json_list(commands).c_str());
  return 0;
}

}  // namespace marquee::tool
