/*
 * Takes a run's outputs through checking, opening, closing and renaming as one group. Inputs must
 * be registered before outputs, since add() compares a new target only with the identities stored
 * so far. The caller then opens the set, writes to the streams and commits.
 */
#include "files/output_set.h"

namespace marquee {

void OutputSet::add_input(const std::string& path) {
  FileIdentity id;
  if (identify_file(path, id)) inputs_.push_back(id);
}

OutputCheck OutputSet::add(const std::string& path, std::string& error) {
  OutputTarget target;
  if (!resolve_output(path, target, error)) return OutputCheck::unusable;
  for (const FileIdentity& input : inputs_)
    if (input == target.identity) {
      error = "'" + path + "' is an input of this run; writing it would destroy it: " +
              "give the output another name";
      return OutputCheck::conflict;
    }
  // A redirected /dev/stdout also counts as regular when the shell opened a file for it, so naming
  // that file as well is a conflict.
  if (target.regular)
    for (const auto& other : files_)
      if (other->target().identity == target.identity) {
        const std::string& first = other->path();
        error = (first == path ? "'" + path + "' is"
                               : "'" + first + "' and '" + path + "' are one file,") +
                " given for two outputs; give each output its own file";
        return OutputCheck::conflict;
      }
  files_.push_back(std::make_unique<AtomicFile>(std::move(target)));
  return OutputCheck::ok;
}

bool OutputSet::open(std::string& error) {
  for (auto& f : files_)
    if (!f->open(error)) return false;
  return true;
}

bool OutputSet::commit(std::string& error) {
  // Every output is flushed and closed first: a device that fails (a full
  // disk behind it, /dev/full) stops the run before any file is replaced.
  bool ok = true;
  // Goes on after a failure to close the remaining streams, keeping the first error.
  for (auto& f : files_) {
    std::string e;
    if (!f->finish(e) && ok) {
      ok = false;
      error = e;
    }
  }
  if (!ok) return false;
  // A failed rename leaves the earlier ones in place.
  for (auto& f : files_)
    if (!f->publish(error)) return false;
  return true;
}

}  // namespace marquee
