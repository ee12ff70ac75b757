#include "sources.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "authoring/show_folder.h"
#include "commands.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "player/appended.h"

namespace marquee::tool {

bool read_presentation_bytes(const std::string& path, std::vector<uint8_t>& bytes, SourceKind& kind,
                             uint64_t& offset, std::string& error) {
  if (!read_whole_file(path, bytes, error)) return false;
  kind = SourceKind::presentation;
  offset = 0;
  constexpr uint8_t k_magic[8] = {'M', 'A', 'R', 'Q', 'U', 'E', 'E', 0x1A};
  const std::size_t size = bytes.size();
  if (size >= 8 && std::memcmp(bytes.data(), k_magic, 8) == 0) return true;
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
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    authoring::Diagnostics diag;
    authoring::build_show_folder(path, data, diag);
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
