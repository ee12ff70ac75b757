// Runs marquee-tool as a user would, for the command-line tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace marquee::testing {

struct ToolRun {
  int status;          // exit code, or -1 when the tool did not exit
  std::string output;  // standard output and standard error together
};

inline ToolRun tool(const std::string& args) {
  const std::string cmd = std::string(MARQUEE_TOOL_PATH) + " " + args + " 2>&1";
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

}  // namespace marquee::testing
