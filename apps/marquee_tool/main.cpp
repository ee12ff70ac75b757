// marquee-tool: render, inspect and build presentations.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"

namespace marquee::tool {

namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* summary;
};

constexpr Command k_commands[] = {
    {"render", render_command, "run a presentation headless: frame dumps, speaker log, output"},
    {"play", play_command, "play a presentation file in a window with sound"},
    {"builtin", builtin_command, "write the built-in presentation file"},
    {"fonts", fonts_command, "export the ROM fonts or draw a specimen of every font"},
};

void print_help() {
  std::printf(
      "usage: marquee-tool COMMAND [ARGS...]\n\n"
      "Runs, inspects and builds Marquee presentations.\n\ncommands:\n");
  for (const Command& c : k_commands) std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf(
      "\n'marquee-tool COMMAND --help' describes a command; 'marquee-tool --version' says\n"
      "which marquee-tool this is.\n");
}

}  // namespace

int usage_error(const std::string& message) {
  std::fprintf(stderr, "marquee-tool: %s\n", message.c_str());
  return 2;
}

bool parse_number(const std::string& text, unsigned long long min, unsigned long long max,
                  unsigned long long& value) {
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
  if (!path.empty()) return read_presentation_file(path, data, error);
  if (!decode_presentation(builtin_presentation_file(), data, error)) {
    error = "the built-in presentation: " + error;
    return false;
  }
  return true;
}

}  // namespace marquee::tool

int main(int argc, char** argv) {
  using namespace marquee::tool;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    print_help();
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("marquee-tool %s (presentation file version %u)\n", MARQUEE_VERSION,
                unsigned{marquee::k_presentation_version});
    return 0;
  }
  const Args args(argv + 2, argv + argc);
  for (const Command& c : k_commands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  return usage_error(std::string("unknown command '") + argv[1] +
                     "'; 'marquee-tool --help' lists the commands");
}
