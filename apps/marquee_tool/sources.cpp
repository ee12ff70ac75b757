#include "sources.h"

#include <algorithm>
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
  // Only the bytes a presentation can be are read: the whole file when it
  // starts as one, else what a player trailer at its end points at. A large
  // file that is neither is refused unread.
  InputFile file;
  if (!file.open(path, error)) return false;
  const uint64_t size = file.size();
  kind = SourceKind::presentation;
  offset = 0;
  constexpr uint8_t k_magic[8] = {'M', 'A', 'R', 'Q', 'U', 'E', 'E', 0x1A};
  std::vector<uint8_t> head;
  if (!file.read_at(0, static_cast<std::size_t>(std::min<uint64_t>(size, 8)), head, error))
    return false;
  const bool starts_as_presentation = size >= 8 && std::memcmp(head.data(), k_magic, 8) == 0;
  std::vector<uint8_t> trailer;
  if (!starts_as_presentation && size >= player::k_trailer_bytes) {
    if (!file.read_at(size - player::k_trailer_bytes, player::k_trailer_bytes, trailer, error))
      return false;
    if (std::memcmp(trailer.data(), player::k_trailer_magic, 8) != 0) trailer.clear();
  }
  const std::string largest = grouped_digits(k_presentation_file_max_bytes);
  if (trailer.empty()) {
    if (size > k_presentation_file_max_bytes) {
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
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | trailer[8 + i];
  const uint64_t limit = size - player::k_trailer_bytes;
  if (offset >= limit) {
    error = path + ": its player trailer points at byte " + std::to_string(offset) +
            ", past the appended presentation; the file is damaged: build the player again";
    return false;
  }
  if (limit - offset > k_presentation_file_max_bytes) {
    error = path + ": its player trailer points at byte " + std::to_string(offset) + ", " +
            grouped_digits(limit - offset) + " bytes before the trailer, more than the " + largest +
            " bytes a presentation file can have; the file is damaged: build the player again";
    return false;
  }
  kind = SourceKind::player;
  return file.read_at(offset, static_cast<std::size_t>(limit - offset), bytes, error);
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
