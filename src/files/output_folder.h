// An output that is a folder of numbered files (frame-000001.png, …) or of
// files with names of their own (show.toml, fonts/bank0.txt). It is
// written as a temporary folder beside its target and renamed to it when
// the run commits, so that a failed or interrupted run leaves no folder and
// no file of it. The target must not exist yet or be an empty folder, which
// the rename replaces; a folder with anything in it is never touched unless
// the caller asks for it to be replaced whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/output_path.h"

namespace marquee::files {

// What becomes of a folder that is already at the target.
enum class ExistingFolder {
  // Taken only when empty; something put in it during the run makes the
  // rename fail, and stays.
  empty_only,
  // Taken with what it holds, which is removed once the new folder has
  // taken its place in one swap.
  replaced,
};

class OutputFolder {
 public:
  // A folder of numbered files: prefix and suffix frame the number of each
  // file (at most k_numbered_affix_max bytes each).
  OutputFolder(std::string prefix, std::string suffix)
      : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}
  // A folder of files named by write_file, made as a hidden temporary
  // (.NAME.tmp-XXXXXX) so that it never shows among a person's folders.
  OutputFolder() : hidden_(true) {}
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  // Removes the temporary folder and its files if not published.
  ~OutputFolder();

  // Checks the target: a new name in an existing folder, or an existing
  // folder as `existing` allows (a link to one is followed; the link
  // stays). Never ".", ".." or a folder that holds the current folder.
  // False with error saying what to do.
  bool resolve(const std::string& given, std::string& error,
               ExistingFolder existing = ExistingFolder::empty_only);
  bool open(std::string& error);
  // Writes file `number` into the temporary folder. False with error
  // naming the file.
  bool write(uint32_t number, std::span<const uint8_t> bytes, std::string& error);
  // Writes the file `name`, a relative path whose folders are made as
  // needed ("fonts/bank0.txt"), into the temporary folder. False with error
  // naming the file.
  bool write_file(const std::string& name, std::span<const uint8_t> bytes, std::string& error);
  // Renames the temporary folder to the target, or swaps it with the
  // folder it replaces and removes that one.
  bool publish(std::string& error);
  // The temporary folder while it is being written, for reading it back.
  const std::string& temporary_path() const { return temp_path_; }

  const std::string& path() const { return given_; }
  // The target's identity: an existing folder's own, or for a new name its
  // folder's and the name, as FileIdentity has it for files.
  const FileIdentity& identity() const { return identity_; }
  // Whether the target is an existing folder (then a file of another
  // output with its folder's identity would be written inside it).
  bool exists() const { return exists_; }
  uint32_t files_written() const { return written_; }

 private:
  bool make_folders_of(const std::string& name, std::string& error);
  bool swap_into_place(std::string& error);

  std::string prefix_, suffix_;
  bool hidden_ = false;
  std::string given_;
  std::string target_;  // what is renamed to: given, or where its link leads
  FileIdentity identity_;
  bool exists_ = false;
  bool replace_held_ = false;  // an existing folder with files, to be replaced whole
  mode_t mode_ = 0;            // an existing folder's permissions, kept by the new one
  std::string temp_path_;
  int folder_fd_ = -1;
  uint32_t written_ = 0;
  uint32_t first_ = UINT32_MAX, last_ = 0;
  std::vector<std::string> made_folders_;  // the subfolders write_file has made
};

}  // namespace marquee::files
