#include "sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "authoring/html_page.h"
#include "authoring/manifest.h"
#include "authoring/show_folder.h"
#include "commands.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "player/appended.h"

namespace marquee::tool {

namespace fs = std::filesystem;

namespace {

// The most of a file that is read to see whether it is a page that build
// --html wrote: such a page is the web player and a presentation, well under
// a megabyte.
constexpr uint64_t k_max_page_bytes = uint64_t{4} << 20;
// The most of a file that is read to see whether it is a DOS program that
// build --dos wrote: DOS loads such a program whole into the 640 KiB below
// the video memory.
constexpr uint64_t k_max_dos_program_bytes = uint64_t{640} << 10;

}  // namespace

std::string show_folder_of(const std::string& source) {
  std::error_code ec;
  if (fs::is_directory(source, ec)) return source;
  const fs::path p(source);
  if (p.filename() != "show.toml" || fs::is_directory(p, ec)) return {};
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  return fs::is_directory(dir, ec) ? dir.string() : std::string();
}

std::vector<std::string> show_folder_inputs(const std::string& dir) {
  std::vector<std::string> files;
  for (const char* usual : {"show.toml", "picture.png", "picture.lbm", "picture.iff", "picture.pcx",
                            "script.txt", "tune.txt", "tune.notes", "gradients.txt"})
    files.push_back((fs::path(dir) / usual).string());
  for (int bank = 0; bank < 5; ++bank)
    for (const char* extension : {".txt", ".png"})
      files.push_back(
          (fs::path(dir) / "fonts" / ("bank" + std::to_string(bank) + extension)).string());
  authoring::Manifest manifest;
  authoring::Diagnostics ignored;  // the build reports them
  if (!authoring::read_folder_manifest(dir, manifest, ignored) && !manifest.parsed) return files;
  std::vector<const authoring::Key<std::string>*> keys = {&manifest.picture_file, &manifest.script,
                                                          &manifest.gradients, &manifest.tune_file};
  for (const auto& font : manifest.fonts) keys.push_back(&font);
  for (const authoring::Key<std::string>* key : keys) {
    if (!*key || (*key)->value.empty()) continue;
    files.push_back((fs::path(dir) / (*key)->value).string());
    // And where its links lead, when that is inside the folder.
    std::string resolved;
    if (authoring::resolve_manifest_path(dir, **key, resolved, ignored)) files.push_back(resolved);
  }
  return files;
}

bool read_presentation_bytes(const std::string& path, std::vector<uint8_t>& bytes, SourceKind& kind,
                             uint64_t& offset, std::string& error,
                             authoring::DosProgramParts* dos_parts) {
  // Only the bytes a presentation can be are read: the whole file when it
  // starts as one, else what a player trailer at its end points at, else a
  // page that build --html wrote or a DOS program that build --dos wrote. A
  // large file that is none of them is refused unread.
  files::InputFile file;
  if (!file.open(path, error)) return false;
  const uint64_t size = file.size();
  kind = SourceKind::presentation;
  offset = 0;
  std::vector<uint8_t> head;
  if (!file.read_at(0, static_cast<std::size_t>(std::min<uint64_t>(size, 8)), head, error))
    return false;
  const bool starts_as_presentation =
      size >= sizeof k_presentation_magic &&
      std::memcmp(head.data(), k_presentation_magic, sizeof k_presentation_magic) == 0;
  player::AppendedPlace place;
  if (!starts_as_presentation && size >= player::k_trailer_bytes) {
    std::vector<uint8_t> trailer;
    if (!file.read_at(size - player::k_trailer_bytes, player::k_trailer_bytes, trailer, error))
      return false;
    place = player::find_appended(size, trailer);
  }
  const std::string largest = files::grouped_digits(k_presentation_max_file_bytes);
  if (place.trailer == player::Trailer::none) {
    if (!starts_as_presentation && size <= std::max(k_max_page_bytes, k_max_dos_program_bytes)) {
      std::vector<uint8_t> whole;
      if (!file.read_at(0, static_cast<std::size_t>(size), whole, error)) return false;
      // An MZ program is one of ours or is refused with what it is.
      if (size <= k_max_dos_program_bytes && size >= 2 && whole[0] == 'M' && whole[1] == 'Z') {
        authoring::DosProgramParts parts;
        if (!authoring::read_dos_program(whole, bytes, parts, error)) {
          error = path + ": " + error;
          return false;
        }
        if (dos_parts) *dos_parts = parts;
        kind = SourceKind::dos_program;
        return true;
      }
      if (authoring::is_html_page(whole)) {
        if (!authoring::read_html_page(whole, bytes, error)) {
          error = path + ": " + error;
          return false;
        }
        kind = SourceKind::page;
        return true;
      }
    }
    if (size > k_presentation_max_file_bytes) {
      error = path + (starts_as_presentation
                          ? ": not a presentation file: it is larger than the " + largest +
                                " bytes a presentation file can have; the file is damaged, or "
                                "another file: check the file name"
                          : ": not a presentation file (it does not start with the MARQUEE "
                            "signature) nor a standalone player (it does not end with a "
                            "player trailer); check the file name");
      return false;
    }
    // Decoding says what is wrong with a small file.
    return file.read_at(0, static_cast<std::size_t>(size), bytes, error);
  }
  offset = place.offset;
  if (place.trailer == player::Trailer::past_end) {
    error = path + ": its player trailer points at byte " + std::to_string(offset) +
            ", past the appended presentation; the file is damaged: build the player again";
    return false;
  }
  if (place.trailer == player::Trailer::too_large) {
    error = path + ": its player trailer points at byte " + std::to_string(offset) + ", " +
            files::grouped_digits(place.length) + " bytes before the trailer, more than the " +
            largest +
            " bytes a presentation file can have; the file is damaged: build the player again";
    return false;
  }
  kind = SourceKind::player;
  return file.read_at(offset, static_cast<std::size_t>(place.length), bytes, error);
}

void print_diagnostics(const authoring::Diagnostics& diag) {
  std::fputs(authoring::format_diagnostics(diag).c_str(), stderr);
}

int load_source(const std::string& path, PresentationData& data, bool werror) {
  if (const std::string dir = show_folder_of(path); !dir.empty()) {
    authoring::Diagnostics diag;
    authoring::build_show_folder(dir, data, diag);
    print_diagnostics(diag);
    if (diag.has_errors() || (werror && diag.warning_count() > 0)) return 2;
    return 0;
  }
  std::vector<uint8_t> bytes;
  SourceKind kind;
  uint64_t offset = 0;
  std::string error;
  if (!read_presentation_bytes(path, bytes, kind, offset, error)) return usage_error(error);
  if (!decode_presentation(bytes, data, error)) return usage_error(path + ": " + error);
  return 0;
}

}  // namespace marquee::tool
