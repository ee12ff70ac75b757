// Where an output really goes. A path is resolved once, before anything is
// written: a symbolic link is followed to the file it names (and never
// replaced), a device or FIFO is written in place, and any other path is a
// regular file, new or old, written under a temporary name beside it.
#pragma once

#include <sys/types.h>

#include <string>

namespace marquee::files {

enum class OutputKind {
  new_file,      // nothing there yet; its folder exists
  regular_file,  // an existing file, replaced when the output is committed
  in_place,      // a device, a FIFO or an open descriptor: written directly, never renamed over
};

// Which file a path names: its device and inode, or for a file not yet
// there its folder's device and inode and its name. Two spellings of one
// file (f.x and ./f.x, a link and its target, two hard links) compare equal.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // only for a file not yet there
  bool operator==(const FileIdentity&) const = default;
};

struct OutputTarget {
  std::string given;  // as the user wrote it, for messages
  std::string path;   // what is written or renamed to: given, or where its links lead
  OutputKind kind = OutputKind::new_file;
  FileIdentity identity;
  // For a path that names one of this process's open descriptors
  // (/dev/stdout, /dev/fd/N, /proc/self/fd/N): that descriptor, written
  // through a duplicate so that a shell's >> keeps appending; otherwise -1.
  int descriptor = -1;
  // False for a device, FIFO or socket, which several outputs may share.
  bool regular = true;
};

// Resolves an output path. Returns false with a message naming the path
// when it cannot be an output: a folder, a link that leads nowhere, a
// folder that does not exist.
bool resolve_output(const std::string& given, OutputTarget& target, std::string& error);

// The identity of an existing file (following links); false if there is none.
bool identify_file(const std::string& path, FileIdentity& identity);

// The temporary name for a regular file at path: in the same folder, ending
// in XXXXXX for mkstemp, and no longer than the folder's longest file name
// however long the target's name is. A hidden one starts with a dot, as a
// folder being made in place of a person's own does (.DIR.tmp-XXXXXX).
std::string temporary_template(const std::string& path, bool hidden = false);

// Whether the folder of this identity is the current folder or one that
// holds it: replacing it would pull the folder out from under the user.
bool holds_current_folder(const FileIdentity& folder);

}  // namespace marquee::files
