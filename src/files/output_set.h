// The outputs of one run, written together: each is resolved and checked
// against the others and the run's inputs before anything is written, and
// none is renamed into place until every one has been written. A failure
// removes only the run's own temporaries; a committed output, an existing
// file, a device or a FIFO is never removed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "files/output_folder.h"
#include "files/output_path.h"

namespace marquee::files {

enum class OutputCheck {
  ok,
  unusable,  // cannot be written there (a folder, a link that leads nowhere)
  conflict,  // one file for two outputs, or an input given as an output
};

class OutputSet {
 public:
  // A file the run reads: no output may be it, however it is spelled.
  void add_input(const std::string& path);
  // Adds an output; its index is the number added before it. Devices and
  // FIFOs may take several outputs (--dump /dev/null --wav /dev/null).
  OutputCheck add(const std::string& path, std::string& error, FileMode mode = FileMode::data);
  // Adds a folder output of numbered files (see OutputFolder); its index
  // is the number of folders added before it. No file output may be it or
  // lie inside it.
  OutputCheck add_folder(const std::string& path, const std::string& file_prefix,
                         const std::string& file_suffix, std::string& error);
  // Opens every output: temporaries for files and folders, the devices in
  // place.
  bool open(std::string& error);

  std::size_t size() const { return files_.size(); }
  AtomicFile& file(std::size_t i) { return *files_[i]; }
  std::FILE* stream(std::size_t i) { return files_[i]->stream(); }
  OutputFolder& folder(std::size_t i) { return *folders_[i]; }
  std::size_t folder_count() const { return folders_.size(); }

  // Finishes every output, then renames every temporary into place, the
  // folders first: a folder's rename is the one that can be refused.
  bool commit(std::string& error);

 private:
  std::vector<FileIdentity> inputs_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<std::unique_ptr<OutputFolder>> folders_;
};

}  // namespace marquee::files
