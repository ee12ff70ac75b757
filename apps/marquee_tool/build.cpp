// marquee-tool build: a show folder or presentation into a presentation
// file, a standalone player or a web page.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "authoring/html_page.h"
#include "authoring/manifest.h"
#include "commands.h"
#include "core/presentation_codec.h"
#include "files/output_name.h"
#include "files/output_set.h"
#include "files/printable.h"
#include "files/read_file.h"
#include "files/temporaries.h"
#include "player/appended.h"
#include "sources.h"

namespace marquee::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_build_help =
    "usage: marquee-tool build SOURCE [-o FILE.mqp] [--exe FILE] [--html FILE.html]\n"
    "                                 [--werror] [-q]\n\n"
    "Builds a show folder (or a presentation file or standalone player) into:\n\n"
    "  -o FILE.mqp      a presentation file, for 'marquee-tool play' and 'render'\n"
    "  --exe FILE       a standalone player: a copy of the marquee program that plays\n"
    "                   this show; it runs on a machine with the runtime packages that\n"
    "                   'marquee-tool info FILE' names\n"
    "  --html FILE.html one self-contained web page that plays the show\n"
    "  --werror         count warnings as errors\n"
    "  -q, --quiet      no closing line of what was written\n\n"
    "Without an output, a show folder DIR is built into DIR.mqp beside it. The checks\n"
    "of 'marquee-tool check' run first; with an error nothing is written. The outputs\n"
    "are written under temporary names and renamed once every one is whole, so a\n"
    "build that fails or is interrupted leaves none of them. An output may be a\n"
    "device or a FIFO (written in place) or a link to a file (the file is replaced,\n"
    "the link stays); never the source or a file it is built from. At the end one\n"
    "line on standard error says what was written.\n\n"
    "Exit codes: 0 built, 1 an output could not be written (or no marquee program or\n"
    "web player to build from), 2 bad usage or errors in the source.\n";

// Where marquee lives: beside this marquee-tool, then in the install prefix.
std::vector<fs::path> marquee_candidates() {
  std::vector<fs::path> places;
  char self[PATH_MAX];
  // readlink does not end the path with a zero byte, so one byte of the buffer is held back and
  // the terminator is put in at n. If the call fails, n is -1 and only the install prefix is
  // searched.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    places.push_back(fs::path(self).parent_path() / "marquee");
  }
  places.push_back(fs::path(MARQUEE_INSTALL_BINDIR) / "marquee");
  return places;
}

// The exit code for an output the set refused; 0 when it was taken.
int refusal_status(files::OutputCheck check, const std::string& error) {
  switch (check) {
    case files::OutputCheck::ok: return 0;
    case files::OutputCheck::unusable: return run_error(error);
    case files::OutputCheck::conflict: return usage_error(error);
  }
  return run_error(error);
}

struct BuildArgs {
  std::vector<std::string> sources;
  std::string mqp, exe, html;
  CLI::Option* mqp_option = nullptr;
  CLI::Option* exe_option = nullptr;
  CLI::Option* html_option = nullptr;
  bool werror = false;
  bool quiet = false;
};

int build(const CLI::App& command, BuildArgs& a) {
  const char* usage = "build takes one show folder or file: marquee-tool build SOURCE -o FILE.mqp";
  if (const int status = refuse_extras(command, usage)) return status;
  if (a.sources.size() != 1) return usage_error(usage);
  const std::string source = a.sources[0];
  std::error_code ec;
  // A show folder, or its show.toml, stands for the folder.
  const std::string folder_dir = show_folder_of(source);
  const bool folder = !folder_dir.empty();
  const std::pair<CLI::Option*, std::string*> given[] = {
      {a.mqp_option, &a.mqp}, {a.exe_option, &a.exe}, {a.html_option, &a.html}};
  bool any = false;
  for (auto [option, path] : given) {
    if (option->count() == 0) continue;
    if (path->empty()) return usage_error(option->get_name() + " needs a file name");
    any = true;
  }
  if (a.exe == "-")
    return usage_error(
        "--exe -: a player is a program, a binary file to run, not something for standard "
        "output; give a file name (./- for a file named '-')");
  if (!any) {
    if (!folder)
      return usage_error("build needs an output for " + source +
                         ": -o FILE.mqp, --exe FILE or --html FILE.html");
    // "build ." and "build show/" name the folder by its own name.
    fs::path dir = fs::absolute(folder_dir, ec).lexically_normal();
    if (dir.filename().empty()) dir = dir.parent_path();
    if (dir == dir.root_path())
      return usage_error("build needs an output for " + source + ": -o FILE.mqp");
    a.mqp = (dir.parent_path() / (dir.filename().string() + ".mqp")).string();
  }

  // Every output is resolved and checked against the others and against
  // what the build reads before anything is made.
  files::TemporariesRemovedOnSignals signals;
  files::OutputSet outputs;
  outputs.add_input(source);
  if (folder)
    for (const std::string& input : show_folder_inputs(folder_dir)) outputs.add_input(input);
  // The player is made from a copy of marquee, which it must not replace.
  if (!a.exe.empty())
    for (const fs::path& program : marquee_candidates()) outputs.add_input(program.string());
  // In the order the set holds them: output i is the set's file i.
  std::vector<const std::string*> written;
  for (auto [path, mode] : {std::pair{&a.mqp, files::FileMode::data},
                            {&a.exe, files::FileMode::program},
                            {&a.html, files::FileMode::data}}) {
    if (path->empty()) continue;
    std::string error;
    if (const int status = refusal_status(outputs.add(*path, error, mode), error)) return status;
    written.push_back(path);
  }
  // An output's name says what it holds; a player takes any name.
  for (auto [path, extension] : {std::pair{&a.mqp, ".mqp"}, std::pair{&a.html, ".html"}}) {
    std::string error;
    if (!path->empty() && !files::check_output_extension(*path, extension, error))
      return usage_error(error);
  }

  auto data = std::make_unique<PresentationData>();
  authoring::Diagnostics diag;
  check_source(source, *data, diag);
  print_diagnostics(diag);
  if (const int status = diagnostics_status(diag, a.werror)) return status;
  const std::vector<uint8_t> file = encode_presentation(*data);

  // Every output is made before any is written: one that cannot be made
  // leaves the others unwritten too.
  std::string error;
  std::vector<uint8_t> player;
  if (!a.exe.empty() && !make_player(a.exe, file, player, error)) return run_error(error);
  std::string page;
  if (!a.html.empty() && !authoring::make_html_page(file, page, error))
    return run_error(a.html + ": " + error);
  const std::span<const uint8_t> html(reinterpret_cast<const uint8_t*>(page.data()), page.size());
  auto bytes_of = [&](const std::string* path) {
    return path == &a.exe ? std::span<const uint8_t>(player) : path == &a.html ? html : file;
  };

  if (!outputs.open(error)) return run_error(error);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::span<const uint8_t> bytes = bytes_of(written[i]);
    if (std::fwrite(bytes.data(), 1, bytes.size(), outputs.stream(i)) != bytes.size())
      return run_error(*written[i] + ": cannot write (disk full?); nothing was written");
  }
  if (!outputs.commit(error)) return run_error(error);
  if (!a.quiet) {
    std::string line = "wrote ";
    for (std::size_t i = 0; i < written.size(); ++i) line += (i == 0 ? "" : ", ") + *written[i];
    std::fprintf(stderr, "%s\n", files::printable(line).c_str());
  }
  return 0;
}

}  // namespace

// The standalone player's bytes: marquee, the presentation, the trailer.
bool make_player(const std::string& out, const std::vector<uint8_t>& presentation,
                 std::vector<uint8_t>& program, std::string& error) {
  std::string tried;
  for (const fs::path& p : marquee_candidates()) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec) && files::read_whole_file(p.string(), program, error)) break;
    tried += (tried.empty() ? "" : ", ") + p.string();
    program.clear();
  }
  if (program.empty()) {
    error = out + ": no marquee program to build the player from (looked at " + tried +
            "); build or install marquee (it needs libsdl2-dev) and try again";
    return false;
  }
  player::append_presentation(program, presentation);
  return true;
}

Command add_build_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "build", "build a show into a presentation file, standalone player or web page",
      k_build_help);
  auto args = std::make_shared<BuildArgs>();
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  command->add_option("SOURCE", args->sources);
  args->mqp_option = command->add_option("-o", args->mqp)->multi_option_policy(last);
  args->exe_option = command->add_option("--exe", args->exe)->multi_option_policy(last);
  args->html_option = command->add_option("--html", args->html)->multi_option_policy(last);
  add_switch(*command, "--werror", args->werror);
  add_switch(*command, "-q,--quiet", args->quiet);
  return {command, [command, args] { return build(*command, *args); }};
}

}  // namespace marquee::tool
