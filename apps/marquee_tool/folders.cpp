// marquee-tool new and unpack: a presentation as a show folder to edit.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "authoring/unpack.h"
#include "commands.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/printable.h"
#include "files/temporaries.h"
#include "sources.h"

namespace marquee::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_new_help =
    "usage: marquee-tool new DIR [--force]\n\n"
    "Makes the show folder DIR holding an editable copy of the built-in show:\n"
    "show.toml (a comment on every key), picture.png, script.txt, tune.notes and\n"
    "fonts/bank0.txt. Edit them, then 'marquee-tool check DIR' and\n"
    "'marquee-tool build DIR'.\n\n"
    "  --force   replace DIR, and all it holds, when it is a show folder (it has a\n"
    "            show.toml)\n\n"
    "DIR is new, or an empty folder, or with --force a show folder; never . or .. or\n"
    "a folder you are in. The folder is written beside DIR under a hidden temporary\n"
    "name and renamed when it is whole; an interrupted run leaves nothing.\n"
    "Exit codes: 0 written, 1 DIR cannot be written, 2 bad usage or a DIR that is not\n"
    "empty.\n";

constexpr const char* k_unpack_help =
    "usage: marquee-tool unpack FILE DIR [--force]\n\n"
    "Writes a presentation file, standalone player, web page or DOS program as the\n"
    "show folder DIR, from which 'marquee-tool build DIR' makes the same presentation\n"
    "(and 'build DIR --dos' the same DOS program) again. Bytes the show never reads\n"
    "(such as text after [END]) are not kept; unpack names them.\n\n"
    "  --force   replace DIR, and all it holds, when it is a show folder (it has a\n"
    "            show.toml)\n\n"
    "DIR is new, or an empty folder, or with --force a show folder; never . or .. or\n"
    "a folder you are in. It is written as 'marquee-tool new' writes it.\n"
    "Exit codes: 0 written, 1 DIR cannot be written, 2 bad usage, a FILE that is no\n"
    "presentation or a DIR that is not empty.\n";

// The source of the folder must not be inside the folder it replaces.
bool inside(const std::string& file, const std::string& dir) {
  // weakly_canonical resolves links and ".." and accepts a dir that does not exist yet. For the
  // folder /a/show, the file /a/show/x.mqp gives "x.mqp" and is inside, while /a/show-2/x.mqp
  // gives "../show-2/x.mqp" and is not, which a plain comparison of prefixes would get wrong. An
  // empty result, when no relative path can be formed, counts as outside.
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(file, ec);
  const fs::path d = fs::weakly_canonical(dir, ec);
  const fs::path rel = f.lexically_relative(d);
  return !rel.empty() && *rel.begin() != "..";
}

int unpack(const std::string& name, const std::vector<uint8_t>& file, const std::string& dir,
           bool force) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  if (!decode_presentation(file, *data, error)) return usage_error(name + ": " + error);
  authoring::FolderFiles files;
  if (!authoring::show_folder_files(*data, files, error)) return run_error(error);
  std::vector<std::string> dropped;
  const std::vector<uint8_t> expected = encode_presentation(*data);
  files::TemporariesRemovedOnSignals signals;
  switch (authoring::write_show_folder(dir, files, force, expected, dropped, error)) {
    case authoring::FolderWrite::written: break;
    case authoring::FolderWrite::refused: return usage_error(error);
    case authoring::FolderWrite::failed: return run_error(error);
  }
  for (const std::string& d : dropped)
    std::fprintf(stderr, "marquee-tool: %s: not kept, the show never reads it: %s\n",
                 files::printable(dir).c_str(), files::printable(d).c_str());
  return 0;
}

}  // namespace

Command add_new_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "new", "make a show folder holding an editable copy of the built-in show", k_new_help);
  auto dirs = std::make_shared<std::vector<std::string>>();
  // Held by shared_ptr because the switch writes to it during parsing and the returned function
  // reads it later.
  auto force = std::make_shared<bool>(false);
  command->add_option("DIR", *dirs);
  add_switch(*command, "--force", *force);
  return {command, [command, dirs, force] {
            const char* usage = "new needs one folder: marquee-tool new DIR";
            if (const int status = refuse_extras(*command, usage)) return status;
            if (dirs->size() != 1 || (*dirs)[0].empty()) return usage_error(usage);
            // The built-in show takes the same road as a file given to unpack, so both commands
            // give a folder of the same form. The bytes are put into a vector because that is what
            // unpack accepts.
            const auto builtin = builtin_presentation_file();
            return unpack("the built-in presentation", {builtin.begin(), builtin.end()}, (*dirs)[0],
                          *force);
          }};
}

Command add_unpack_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "unpack", "write a presentation, player, page or DOS program as a show folder",
      k_unpack_help);
  auto args = std::make_shared<std::vector<std::string>>();
  auto force = std::make_shared<bool>(false);
  command->add_option("FILE DIR", *args);
  add_switch(*command, "--force", *force);
  return {command, [command, args, force] {
            const char* usage = "unpack needs a file and a folder: marquee-tool unpack FILE DIR";
            if (const int status = refuse_extras(*command, usage)) return status;
            if (args->size() != 2 || (*args)[0].empty() || (*args)[1].empty())
              return usage_error(usage);
            const std::string& file = (*args)[0];
            const std::string& dir = (*args)[1];
            if (*force && inside(file, dir))
              return usage_error(file + " is inside " + dir +
                                 ", which --force would replace; unpack into another folder");
            std::vector<uint8_t> bytes;
            SourceKind kind;
            uint64_t offset = 0;
            std::string error;
            if (!read_presentation_bytes(file, bytes, kind, offset, error))
              return usage_error(error);
            return unpack(file, bytes, dir, *force);
          }};
}

}  // namespace marquee::tool
