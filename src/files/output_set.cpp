#include "files/output_set.h"

namespace marquee::files {

namespace {

// Whether a file of identity `file` would be the folder or be written in it.
bool clashes(const OutputFolder& folder, const FileIdentity& file) {
  if (folder.identity() == file) return true;
  return folder.exists() && !file.name.empty() && file.dev == folder.identity().dev &&
         file.ino == folder.identity().ino;
}

std::string folder_clash(const std::string& file, const std::string& folder) {
  return "'" + file + "' is the output folder '" + folder +
         "' or inside it, and the folder holds only its own files; give the output " +
         "another place";
}

}  // namespace

void OutputSet::add_input(const std::string& path) {
  FileIdentity id;
  if (identify_file(path, id)) inputs_.push_back(id);
}

OutputCheck OutputSet::add(const std::string& path, std::string& error, FileMode mode) {
  OutputTarget target;
  if (!resolve_output(path, target, error)) return OutputCheck::unusable;
  for (const FileIdentity& input : inputs_)
    if (input == target.identity) {
      error = "'" + path + "' is an input of this run; writing it would destroy it: " +
              "give the output another name";
      return OutputCheck::conflict;
    }
  for (const auto& folder : folders_)
    if (clashes(*folder, target.identity)) {
      error = folder_clash(path, folder->path());
      return OutputCheck::conflict;
    }
  if (target.regular)
    for (const auto& other : files_)
      if (other->target().identity == target.identity) {
        const std::string& first = other->path();
        error = (first == path ? "'" + path + "' is"
                               : "'" + first + "' and '" + path + "' are one file,") +
                " given for two outputs; give each output its own file";
        return OutputCheck::conflict;
      }
  files_.push_back(std::make_unique<AtomicFile>(std::move(target), mode));
  return OutputCheck::ok;
}

OutputCheck OutputSet::add_folder(const std::string& path, const std::string& file_prefix,
                                  const std::string& file_suffix, std::string& error) {
  auto folder = std::make_unique<OutputFolder>(file_prefix, file_suffix);
  if (!folder->resolve(path, error)) return OutputCheck::unusable;
  for (const FileIdentity& input : inputs_)
    if (clashes(*folder, input)) {
      error = "'" + path + "' is an input of this run; give the output folder another name";
      return OutputCheck::conflict;
    }
  for (const auto& file : files_)
    if (clashes(*folder, file->target().identity)) {
      error = folder_clash(file->path(), path);
      return OutputCheck::conflict;
    }
  folders_.push_back(std::move(folder));
  return OutputCheck::ok;
}

bool OutputSet::open(std::string& error) {
  for (auto& f : files_)
    if (!f->open(error)) return false;
  for (auto& f : folders_)
    if (!f->open(error)) return false;
  return true;
}

bool OutputSet::commit(std::string& error) {
  // Every output is flushed and closed first: a device that fails (a full
  // disk behind it, /dev/full) stops the run before any file is replaced.
  bool ok = true;
  for (auto& f : files_) {
    std::string e;
    if (!f->finish(e) && ok) {
      ok = false;
      error = e;
    }
  }
  if (!ok) return false;
  for (auto& f : folders_)
    if (!f->publish(error)) return false;
  for (auto& f : files_)
    if (!f->publish(error)) return false;
  return true;
}

}  // namespace marquee::files
