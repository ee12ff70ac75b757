// marquee-tool studio: a show folder edited in the browser, with the show
// running beside its text.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "authoring/pictures/picture_convert.h"
#include "authoring/pictures/picture_import.h"
#include "authoring/unpack.h"
#include "commands.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/printable.h"
#include "files/temporaries.h"

#ifdef MARQUEE_HAVE_STUDIO
#include "host/studio/session.h"
#include "host/studio/studio_page.h"
#endif

namespace marquee::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_studio_help =
    "usage: marquee-tool studio DIR [--port N] [--no-browser]\n\n"
    "Opens the show folder DIR in the studio: a page in your browser with the script,\n"
    "the tune and show.toml in editors, the settings as a form, and the show running\n"
    "beside them, started again at each edit. The folder stays the truth: every edit\n"
    "is saved to its files at once (whole, never half-written), checked and built as\n"
    "'marquee-tool check' and 'build' do, and a file that another program saves (your\n"
    "paint program's picture.png) reaches the page. Buttons write the presentation,\n"
    "the web page, the standalone player, a GIF and a video beside the folder.\n\n"
    "DIR is a show folder (or its show.toml), or a folder that does not exist yet or\n"
    "is empty: it is then made as 'marquee-tool new DIR' makes it.\n\n"
    "  --port N       listen on port N of 127.0.0.1 (default 0: a free port)\n"
    "  --no-browser   do not open the browser; open the address it prints yourself\n\n"
    "The first line on standard output is the address, with a secret token in it:\n"
    "  marquee-tool: studio at http://127.0.0.1:PORT/TOKEN/\n"
    "The server answers only on this machine's loopback address, only to requests\n"
    "that carry the token, and to no other site open in the browser; it reads and\n"
    "writes only the files of DIR that show.toml names, and show.toml. The browser is\n"
    "given the address through a file only you can read, so the token never shows in\n"
    "the list of processes. One studio at a time edits a folder: a second one says\n"
    "where the first is. Ctrl+C stops it.\n\n"
    "Exit codes: 0 stopped with Ctrl+C (or SIGTERM), 1 it could not start (another\n"
    "studio has the folder, the port is taken, a marquee-tool built without the\n"
    "studio), 2 bad usage or a DIR that is not a show folder.\n";

struct StudioArgs {
  std::vector<std::string> dirs;
  std::string port;
  CLI::Option* port_option = nullptr;
  bool no_browser = false;
};

// The folder to open: DIR, or the folder of DIR's show.toml. make is set
// when DIR is new or an empty folder, to be made a show folder. Empty with
// the exit code in status when it cannot be one.
std::string show_folder_for(const std::string& given, bool& make, int& status) {
  std::error_code ec;
  const fs::path p(given);
  make = false;
  if (p.filename() == "show.toml" && fs::is_regular_file(p, ec))
    return p.has_parent_path() ? p.parent_path().string() : ".";
  if (fs::is_directory(p, ec) && fs::exists(fs::symlink_status(p / "show.toml", ec))) return given;
  const bool empty = fs::is_directory(p, ec) && fs::is_empty(p, ec);
  if (fs::exists(fs::symlink_status(p, ec)) && !empty) {
    status = usage_error(given +
                         (fs::is_directory(p, ec) ? " is not a show folder: it has no show.toml"
                                                  : " is not a folder") +
                         "; give a show folder, or a new name for one: 'marquee-tool studio " +
                         given + "-show' makes it, as 'marquee-tool new' does");
    return {};
  }
  make = true;
  return given;
}

// Makes dir a show folder as 'marquee-tool new' does; 0 or the exit code.
int make_show_folder(const std::string& dir) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (!decode_presentation(builtin_presentation_file(), *data, error))
    return run_error("the built-in presentation: " + error);
  authoring::FolderFiles files;
  if (!authoring::show_folder_files(*data, files, error)) return run_error(error);
  std::vector<std::string> dropped;
  const std::vector<uint8_t> expected = encode_presentation(*data);
  files::TemporariesRemovedOnSignals signals;
  switch (authoring::write_show_folder(dir, files, false, expected, dropped, error)) {
    case authoring::FolderWrite::written: break;
    case authoring::FolderWrite::refused: return usage_error(error);
    case authoring::FolderWrite::failed: return run_error(error);
  }
  std::fprintf(stderr, "marquee-tool: made the show folder %s from the built-in show\n",
               files::printable(dir).c_str());
  return 0;
}

int studio(const CLI::App& command, const StudioArgs& a) {
  const char* usage = "studio takes one show folder: marquee-tool studio DIR";
  if (const int status = refuse_extras(command, usage)) return status;
  if (a.dirs.size() != 1 || a.dirs[0].empty()) return usage_error(usage);
  unsigned long long port = 0;
  if (a.port_option->count() > 0 && !parse_number(a.port, 0, 65535, port))
    return usage_error("--port needs a port number from 0 (a free one) to 65535, not '" + a.port +
                       "'");
  int status = 0;
  bool make = false;
  const std::string dir = show_folder_for(a.dirs[0], make, status);
  if (dir.empty()) return status;
#ifdef MARQUEE_HAVE_STUDIO
  const std::span<const uint8_t> page = authoring::web_studio_html();
  if (page.empty())
    return run_error(
        "this marquee-tool was built without the studio page (the web player): install "
        "emscripten, build the web preset (cmake --preset web && cmake --build --preset web) "
        "and build marquee-tool again");
  if (make && (status = make_show_folder(dir)) != 0) return status;
  studio::SessionOptions options;
  options.dir = dir;
  options.port = static_cast<int>(port);
  options.open_browser = !a.no_browser;
  options.page = page;
  options.hooks.convert_picture = [](std::span<const uint8_t> image, std::vector<uint8_t>& png,
                                     std::string& error) {
    auto picture = std::make_unique<Picture>();
    return authoring::convert_picture("the dropped image", image, authoring::ConvertOptions{},
                                      *picture, error) &&
           authoring::encode_picture_png(*picture, {}, png, error);
  };
  options.hooks.make_player = [](std::span<const uint8_t> presentation,
                                 std::vector<uint8_t>& program, std::string& error) {
    return make_player("the standalone player", {presentation.begin(), presentation.end()}, program,
                       error);
  };
  return studio::run_session(options);
#else
  (void)make;
  return run_error(
      "this marquee-tool was built without the studio (cpp-httplib was not found when it was "
      "built); install libcpp-httplib-dev and build it again");
#endif
}

}  // namespace

Command add_studio_command(CLI::App& app) {
  CLI::App* command =
      add_command(app, "studio", "edit a show folder in the browser, the show running beside it",
                  k_studio_help);
  auto args = std::make_shared<StudioArgs>();
  command->add_option("DIR", args->dirs);
  args->port_option = command->add_option("--port", args->port)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  add_switch(*command, "--no-browser", args->no_browser);
  return {command, [command, args] { return studio(*command, *args); }};
}

}  // namespace marquee::tool
