#include "sources.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "authoring/html_page.h"
#include "authoring/manifest.h"
#include "authoring/show_folder.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "player/appended.h"

namespace marquee::tool {

namespace fs = std::filesystem;

namespace {

// The most a source is read into memory: a standalone player is the marquee
// program (a few megabytes) and a presentation, a page less than one.
constexpr uint64_t k_max_source_bytes = uint64_t{256} << 20;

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
  const std::string manifest_path = files[0];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_whole_file(manifest_path, bytes, error, k_max_source_bytes)) return files;
  authoring::Manifest manifest;
  authoring::Diagnostics ignored;  // the build reports them
  authoring::read_manifest(
      manifest_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      manifest, ignored);
  std::vector<const authoring::Key<std::string>*> keys = {&manifest.picture_file, &manifest.script,
                                                          &manifest.gradients, &manifest.tune_file};
  for (const auto& font : manifest.fonts) keys.push_back(&font);
  for (const authoring::Key<std::string>* key : keys)
    if (*key && !(*key)->value.empty()) files.push_back((fs::path(dir) / (*key)->value).string());
  return files;
}

bool read_presentation_bytes(const std::string& path, std::vector<uint8_t>& bytes, SourceKind& kind,
                             uint64_t& offset, std::string& error) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > k_max_source_bytes && !ec) {
    error = path + ": not a presentation file: it is larger than the " +
            std::to_string(k_presentation_max_file_bytes) +
            " bytes a presentation file can have, and than any standalone player or web page";
    return false;
  }
  if (!read_whole_file(path, bytes, error, k_max_source_bytes)) return false;
  kind = SourceKind::presentation;
  offset = 0;
  constexpr uint8_t k_magic[8] = {'M', 'A', 'R', 'Q', 'U', 'E', 'E', 0x1A};
  const std::size_t size = bytes.size();
  if (size >= 8 && std::memcmp(bytes.data(), k_magic, 8) == 0) return true;
  if (authoring::is_html_page(bytes)) {
    std::vector<uint8_t> carried;
    if (!authoring::read_html_page(bytes, carried, error)) {
      error = path + ": " + error;
      return false;
    }
    kind = SourceKind::page;
    bytes = std::move(carried);
    return true;
  }
  if (size < player::k_trailer_bytes ||
      std::memcmp(bytes.data() + size - player::k_trailer_bytes, player::k_trailer_magic, 8) != 0)
    return true;  // decoding says what is wrong with it
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | bytes[size - 8 + i];
  const uint64_t limit = size - player::k_trailer_bytes;
  if (offset >= limit) {
    error = path + ": its player trailer points at byte " + std::to_string(offset) +
            ", past the appended presentation; the file is damaged: build the player again";
    return false;
  }
  kind = SourceKind::player;
  bytes = std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                               bytes.begin() + static_cast<std::ptrdiff_t>(limit));
  return true;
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
  if (!read_presentation_bytes(path, bytes, kind, offset, error)) {
    std::fprintf(stderr, "marquee-tool: %s\n", error.c_str());
    return 2;
  }
  if (!decode_presentation(bytes, data, error)) {
    std::fprintf(stderr, "marquee-tool: %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace marquee::tool
