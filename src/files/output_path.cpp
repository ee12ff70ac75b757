#include "files/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace marquee::files {

namespace {

constexpr char k_temporary_suffix[] = ".tmp-XXXXXX";

// The folder part of a path ("" for a bare name) and the name after it.
void split_path(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

std::string link_text(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
}

bool existing_output(const std::string& given, const std::string& path, const struct stat& st,
                     OutputTarget& target, std::string& error) {
  if (S_ISDIR(st.st_mode)) {
    error = given + ": is a folder; give the name of a file for this output";
    return false;
  }
  target.path = path;
  target.kind = S_ISREG(st.st_mode) ? OutputKind::regular_file : OutputKind::in_place;
  target.regular = S_ISREG(st.st_mode);
  target.identity = {st.st_dev, st.st_ino, {}};
  return true;
}

// The descriptor N that a path of the form /proc/self/fd/N or /dev/fd/N
// names, or -1.
int descriptor_named(const std::string& path) {
  for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Follows the links from path one at a time and returns the first open
// descriptor one of them names, or -1. /dev/stdout leads to /proc/self/fd/1.
int descriptor_behind(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    const int fd = descriptor_named(path);
    if (fd >= 0) return fd;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return -1;
    std::string next(buf, static_cast<size_t>(n));
    if (next[0] != '/') {
      const size_t slash = path.rfind('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = next;
  }
  return -1;
}

}  // namespace

bool resolve_output(const std::string& given, OutputTarget& target, std::string& error) {
  target = {};
  target.given = given;
  if (given.empty()) {
    error = "an output needs a file name";
    return false;
  }
  struct stat st {};
  if (::lstat(given.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return existing_output(given, given, st, target, error);
    // One of this process's own descriptors: the shell opened it (> or >>,
    // a pipe, a socket), so it is written as the shell left it.
    const int fd = descriptor_behind(given);
    struct stat fd_st {};
    if (fd >= 0 && ::fstat(fd, &fd_st) == 0) {
      if (!existing_output(given, given, fd_st, target, error)) return false;
      target.kind = OutputKind::in_place;
      target.descriptor = fd;
      return true;
    }
    // Following the link: the file it names is written, the link stays.
    if (::stat(given.c_str(), &st) != 0) {
      error = given + ": is a symbolic link to " + link_text(given) + ", which leads nowhere (" +
              std::strerror(errno) + "); point it at a file or give another output";
      return false;
    }
    // A device or pipe behind it (/dev/stdout) is opened through the link.
    if (!S_ISREG(st.st_mode)) return existing_output(given, given, st, target, error);
    // A file is replaced by a rename, which needs the file's own path.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr),
                                                         &std::free);
    if (resolved == nullptr) {
      error = given + ": is a symbolic link to " + link_text(given) +
              ", a file whose path cannot be found (" + std::strerror(errno) +
              "); give the file's own path";
      return false;
    }
    return existing_output(given, resolved.get(), st, target, error);
  }
  if (errno != ENOENT) {
    error = given + ": cannot write there: " + std::strerror(errno);
    return false;
  }
  std::string folder, name;
  split_path(given, folder, name);
  if (name.empty() || name == "." || name == "..") {
    error = given + ": names a folder; give the name of a file for this output";
    return false;
  }
  const std::string folder_path = folder.empty() ? "." : folder;
  if (::stat(folder_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = given + ": cannot create the output file: the folder " + folder_path +
            " does not exist; make it first or give another path";
    return false;
  }
  target.path = given;
  target.kind = OutputKind::new_file;
  target.identity = {st.st_dev, st.st_ino, name};
  return true;
}

bool identify_file(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = {st.st_dev, st.st_ino, {}};
  return true;
}

std::string temporary_template(const std::string& path, bool hidden) {
  std::string folder, name;
  split_path(path, folder, name);
  long name_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > NAME_MAX) name_max = NAME_MAX;
  const std::string dot = hidden ? "." : "";
  const size_t added = dot.size() + sizeof k_temporary_suffix - 1;
  size_t keep = name.size();
  if (keep + added > static_cast<size_t>(name_max)) {
    keep = static_cast<size_t>(name_max) - added;
    // Cut between two UTF-8 characters, not inside one.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return folder + dot + name.substr(0, keep) + k_temporary_suffix;
}

bool holds_current_folder(const FileIdentity& folder) {
  // Up from "." by "..": the root is the folder that is its own parent.
  struct stat st {};
  if (::stat(".", &st) != 0) return false;
  std::string path = ".";
  for (int depth = 0; depth < PATH_MAX / 3; ++depth) {
    if (st.st_dev == folder.dev && st.st_ino == folder.ino) return true;
    path = depth == 0 ? ".." : path + "/..";
    struct stat up {};
    if (::stat(path.c_str(), &up) != 0 || (up.st_dev == st.st_dev && up.st_ino == st.st_ino))
      return false;
    st = up;
  }
  return false;
}

}  // namespace marquee::files
