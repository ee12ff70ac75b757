// A presentation as a show folder: show.toml with a comment on every key,
// and the picture, script, tune, font banks and gradients as files people
// edit. Building the folder again gives the same presentation, except for
// bytes the show never reads, which the unpacker names.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/presentation.h"

namespace marquee::authoring {

// The folder's files by their path inside it ("show.toml", "fonts/bank0.txt").
using FolderFiles = std::map<std::string, std::string>;

// The files of a show folder for data. False with a message when a part
// cannot be written as a file.
bool show_folder_files(const PresentationData& data, FolderFiles& files, std::string& error);

// show.toml for data, naming the files that files holds; end_mark false
// when the script is to be read as it is, with no [END] added.
std::string write_manifest(const PresentationData& data, const FolderFiles& files, bool end_mark);

// What write_show_folder did.
enum class FolderWrite {
  written,
  refused,  // the folder is not one to write there (bad usage): nothing was touched
  failed,   // it could not be written: nothing was left behind
};

// Writes files as the folder dir through a hidden temporary folder beside
// it (.DIR.tmp-XXXXXX), renamed into place when it is whole. dir is never
// ".", "..", nor a folder that holds the current folder. An existing dir is
// taken when it is empty, or with replace when it is a show folder (it has
// a show.toml); a replaced folder is removed only once the new one is in
// its place. Before the rename the new folder is built again and compared
// with `expected` (a presentation file's bytes); `dropped` then names the
// ranges of bytes that differ, which the show never reads.
FolderWrite write_show_folder(const std::string& dir, const FolderFiles& files, bool replace,
                              std::span<const uint8_t> expected, std::vector<std::string>& dropped,
                              std::string& error);

// The records and byte ranges where two presentation files differ.
std::vector<std::string> differing_ranges(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace marquee::authoring
