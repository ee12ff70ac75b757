// Writes a manual page from a program's --help and the docs:
//
//   make_manual OUT.1 --name NAME --summary TEXT --version TEXT
//               [--synopsis LINE]... [--help-of PROGRAM]
//               [--doc FILE.md]... [--doc-nested FILE.md]... [--see-also TEXT]
//
// --help-of runs PROGRAM --help: its usage lines become the synopsis, the
// rest the description, and every command it lists (the indented words
// under a line that names commands) gets a subsection with the text of
// PROGRAM COMMAND --help, verbatim. --doc adds a document's sections as the
// page's own, --doc-nested adds one under its title. The page is written
// through a temporary file and renamed.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown_roff.h"

namespace {

using marquee::tools::markdown_to_roff;
using marquee::tools::Nesting;
using marquee::tools::roff_verbatim_line;

// What program writes to standard output with args; false when it cannot
// be run or exits with another status than 0.
bool output_of(const std::string& program, const std::vector<std::string>& args, std::string& out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool is_usage(const std::string& line, std::string& rest) {
  for (const char* p : {"usage:", "Usage:", "USAGE:"})
    if (line.rfind(p, 0) == 0) {
      rest = line.substr(std::char_traits<char>::length(p));
      return true;
    }
  return false;
}

// Moves the usage lines of a help text into synopsis, one line for each
// way of calling the program (a line indented under one goes on with it);
// returns the rest of the text.
std::vector<std::string> take_usage(const std::vector<std::string>& help, const std::string& name,
                                    std::vector<std::string>& synopsis) {
  std::vector<std::string> rest;
  bool in_usage = false;
  for (const std::string& line : help) {
    std::string after;
    const size_t text_at = line.find_first_not_of(' ');
    if (is_usage(line, after) && after.find_first_not_of(' ') != std::string::npos) {
      after.erase(0, after.find_first_not_of(' '));
      // A program that prints the path it was started by is named by its name.
      const size_t slash = after.find('/');
      if (slash != std::string::npos && slash < after.find(' '))
        after.erase(0, after.rfind('/', after.find(' ')) + 1);
      synopsis.push_back(after);
      in_usage = true;
    } else if (in_usage && text_at != std::string::npos && text_at > 0) {
      if (line.compare(text_at, name.size() + 1, name + " ") == 0)
        synopsis.push_back(line.substr(text_at));
      else
        synopsis.back() += " " + line.substr(text_at);
    } else {
      in_usage = false;
      rest.push_back(line);
    }
  }
  return rest;
}

// The commands a help text lists: the first word of each indented line
// under a heading line that ends in ':' and names commands.
std::vector<std::string> listed_commands(const std::vector<std::string>& help) {
  std::vector<std::string> commands;
  bool in_list = false;
  for (const std::string& line : help) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!line.empty() && line[0] != ' ' && line.back() == ':') {
      in_list = lower.find("command") != std::string::npos;
      continue;
    }
    if (!in_list) continue;
    if (line.rfind("  ", 0) != 0) {
      in_list = false;
      continue;
    }
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || !std::islower(static_cast<unsigned char>(line[start])))
      continue;
    const size_t end = line.find(' ', start);
    const std::string word = line.substr(start, end - start);
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos)
      commands.push_back(word);
  }
  return commands;
}

void verbatim(std::ostream& out, const std::vector<std::string>& lines) {
  out << ".PP\n.nf\n";
  for (const std::string& l : lines) out << roff_verbatim_line(l) << "\n";
  out << ".fi\n";
}

std::string read_text(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int fail(const std::string& message) {
  std::cerr << "make_manual: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: make_manual OUT.1 --name NAME --summary TEXT ...");
  const std::string out_path = argv[1];
  std::string name, summary, version, help_of, see_also;
  std::vector<std::string> synopsis;
  std::vector<std::pair<std::string, Nesting>> docs;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return fail(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--name")
      name = v;
    else if (a == "--summary")
      summary = v;
    else if (a == "--version")
      version = v;
    else if (a == "--synopsis")
      synopsis.push_back(v);
    else if (a == "--help-of")
      help_of = v;
    else if (a == "--doc")
      docs.emplace_back(v, Nesting::top);
    else if (a == "--doc-nested")
      docs.emplace_back(v, Nesting::nested);
    else if (a == "--see-also")
      see_also = v;
    else
      return fail("unknown option " + a);
  }
  if (name.empty() || summary.empty()) return fail("--name and --summary are needed");

  std::vector<std::string> description;
  std::vector<std::pair<std::string, std::vector<std::string>>> commands;
  if (!help_of.empty()) {
    std::string help;
    if (!output_of(help_of, {"--help"}, help)) return fail(help_of + " --help failed");
    description = take_usage(lines_of(help), name, synopsis);
    while (!description.empty() && description.front().empty())
      description.erase(description.begin());
    for (const std::string& command : listed_commands(lines_of(help))) {
      std::string text;
      if (!output_of(help_of, {command, "--help"}, text)) continue;
      commands.emplace_back(command, lines_of(text));
      take_usage(commands.back().second, name, synopsis);
    }
  }

  std::ostringstream page;
  // The first line asks man to run the page through tbl.
  page << "'\\\" t\n"
       << ".TH \"" << roff_verbatim_line(name) << "\" 1 \"\" \"" << roff_verbatim_line(version)
       << "\" \"User Commands\"\n"
       << ".SH NAME\n"
       << roff_verbatim_line(name) << " \\- " << roff_verbatim_line(summary) << "\n"
       << ".SH SYNOPSIS\n";
  // One line for each way of calling it, unhyphenated, ragged right, a
  // line that wraps indented under its start.
  page << ".nh\n.ad l\n.in +4n\n";
  for (size_t i = 0; i < synopsis.size(); ++i)
    page << (i ? ".br\n" : "") << ".ti -4n\n" << roff_verbatim_line(synopsis[i]) << "\n";
  page << ".in\n.ad\n.hy\n";
  if (!description.empty()) {
    page << ".SH DESCRIPTION\n";
    verbatim(page, description);
  }
  if (!commands.empty()) {
    page << ".SH COMMANDS\n";
    for (const auto& [command, text] : commands) {
      page << ".SS \"" << roff_verbatim_line(name + " " + command) << "\"\n";
      verbatim(page, text);
    }
  }
  for (const auto& [path, nesting] : docs) {
    bool ok = false;
    const std::string markdown = read_text(path, ok);
    if (!ok) return fail(path + ": cannot read it");
    std::string roff = markdown_to_roff(markdown, nesting);
    // The page has its own description already.
    if (!description.empty() && roff.rfind(".SH \"DESCRIPTION\"\n", 0) == 0)
      roff.replace(0, std::char_traits<char>::length(".SH \"DESCRIPTION\"\n"), "");
    page << roff;
  }
  if (!see_also.empty()) page << ".SH \"SEE ALSO\"\n" << roff_verbatim_line(see_also) << "\n";

  const std::string temp = out_path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << page.str();
    if (!out.flush()) {
      std::remove(temp.c_str());
      return fail(out_path + ": cannot write it");
    }
  }
  if (std::rename(temp.c_str(), out_path.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail(out_path + ": cannot write it");
  }
  return 0;
}
