// Runs marquee-tool as a user would, for the command-line tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace marquee::testing {

struct ToolRun {
  int status;          // exit code, or -1 when the tool did not exit
  std::string output;  // standard output and standard error together
};

// Runs a shell command line and collects what it prints.
inline ToolRun run_command_line(const std::string& cmd) {
  ToolRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// marquee-tool with args, split as the shell splits them.
inline ToolRun tool(const std::string& args) {
  return run_command_line(std::string(MARQUEE_TOOL_PATH) + " " + args + " 2>&1");
}

// Where a refusal's message has to appear.
enum class MessageOn { any_output, standard_error };

// marquee-tool refuses args as bad usage or an invalid input: exit code 2
// and a message containing `says`. It runs without a display, so a command
// that is wrongly accepted cannot open a window.
inline ::testing::AssertionResult refuses(const std::string& args, const std::string& says,
                                          MessageOn on = MessageOn::any_output) {
  const char* streams = on == MessageOn::standard_error ? " 2>&1 >/dev/null" : " 2>&1";
  const ToolRun r = run_command_line("DISPLAY= WAYLAND_DISPLAY= " + std::string(MARQUEE_TOOL_PATH) +
                                     " " + args + streams);
  const bool exit_two = r.status == 2, said = r.output.find(says) != std::string::npos;
  if (exit_two && said) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "marquee-tool " << args << "\n";
  if (!exit_two) failure << "  exit code " << r.status << ", expected 2\n";
  if (!said)
    failure << "  no \"" << says << "\" in its "
            << (on == MessageOn::standard_error ? "standard error" : "output") << "\n";
  return failure << "  it printed:\n" << r.output;
}

}  // namespace marquee::testing
