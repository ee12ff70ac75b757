#include "files/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace marquee {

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
  target.identity = {st.st_dev, st.st_ino, {}};
  return true;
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

std::string temporary_template(const std::string& path) {
  std::string folder, name;
  split_path(path, folder, name);
  long name_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > NAME_MAX) name_max = NAME_MAX;
  const size_t suffix = sizeof k_temporary_suffix - 1;
  size_t keep = name.size();
  if (keep + suffix > static_cast<size_t>(name_max)) {
    keep = static_cast<size_t>(name_max) - suffix;
    // Cut between two UTF-8 characters, not inside one.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return folder + name.substr(0, keep) + k_temporary_suffix;
}

}  // namespace marquee
