// An output that is a folder of numbered files (frame-000001.png, …). It
// is written as a temporary folder beside its target and renamed to it
// when the run commits, so that a failed or interrupted run leaves no
// folder and no file of it. The target must not exist yet or be an empty
// folder, which the rename replaces; a folder with anything in it is never
// touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "files/output_path.h"

namespace marquee {

class OutputFolder {
 public:
  // prefix and suffix frame the number of each file (at most
  // k_numbered_affix_max bytes each).
  OutputFolder(std::string prefix, std::string suffix)
      : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  // Removes the temporary folder and its files if not published.
  ~OutputFolder();

  // Checks the target: a new name in an existing folder, or an empty
  // folder (a link to one is followed). False with error saying what to do.
  bool resolve(const std::string& given, std::string& error);
  bool open(std::string& error);
  // Writes file `number` into the temporary folder. False with error
  // naming the file.
  bool write(uint32_t number, std::span<const uint8_t> bytes, std::string& error);
  // Renames the temporary folder to the target.
  bool publish(std::string& error);

  const std::string& path() const { return given_; }
  // The target's identity: an existing folder's own, or for a new name its
  // folder's and the name, as FileIdentity has it for files.
  const FileIdentity& identity() const { return identity_; }
  // Whether the target is an existing folder (then a file of another
  // output with its folder's identity would be written inside it).
  bool exists() const { return exists_; }
  uint32_t files_written() const { return written_; }

 private:
  std::string prefix_, suffix_;
  std::string given_;
  std::string target_;  // what is renamed to: given, or where its link leads
  FileIdentity identity_;
  bool exists_ = false;
  mode_t mode_ = 0;  // an existing folder's permissions, kept by the new one
  std::string temp_path_;
  int folder_fd_ = -1;
  uint32_t written_ = 0;
  uint32_t first_ = UINT32_MAX, last_ = 0;
};

}  // namespace marquee
