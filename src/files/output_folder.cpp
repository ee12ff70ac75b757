#include "files/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "files/temporaries.h"

namespace marquee::files {

namespace {

// Makes the file name in the folder dir_fd, which must not exist yet, and
// writes bytes to it whole. 0 when it is written, else the errno of the
// step that failed.
int write_new_file(int dir_fd, const char* name, int flags, std::span<const uint8_t> bytes) {
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | flags, 0666);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = n < 0 ? errno : EIO;
      ::close(fd);
      return saved;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) != 0 ? errno : 0;
}

// Whether the folder holds nothing but "." and "..".
bool folder_is_empty(const std::string& path, bool& empty) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  empty = true;
  while (const dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  ::closedir(dir);
  return true;
}

std::string trim_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  if (!temp_path_.empty()) remove_temporary(temp_path_);
}

bool OutputFolder::resolve(const std::string& given, std::string& error, ExistingFolder existing) {
  given_ = given;
  if (given.empty()) {
    error = "an output folder needs a name";
    return false;
  }
  const std::string path = trim_slashes(given);
  const std::string what = given + ": ";
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary folder goes beside the target, which needs its name:
  // "." would put it inside the folder it is to replace.
  if (name.empty() || name == "." || name == "..") {
    error = what + "give the folder by its own name (as ../frames, not .)";
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    target_ = path;
    if (S_ISLNK(st.st_mode)) {
      // The folder a link names is replaced; the link stays and leads to
      // the new folder.
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                       &std::free);
      if (real == nullptr || ::stat(real.get(), &st) != 0) {
        error = what + "is a symbolic link that leads nowhere; point it at a folder or give " +
                "another name";
        return false;
      }
      target_ = real.get();
    }
    if (!S_ISDIR(st.st_mode)) {
      error = what + "is not a folder; give the name of a new folder (or an empty one)" +
              (hidden_ ? "" : " for the frames");
      return false;
    }
    identity_ = {st.st_dev, st.st_ino, {}};
    if (holds_current_folder(identity_)) {
      error = what + "is the folder you are in, or holds it; give another folder, or change " +
              "to a folder outside it first";
      return false;
    }
    bool empty = false;
    if (!folder_is_empty(target_, empty)) {
      error = what + "cannot read the folder: " + std::strerror(errno);
      return false;
    }
    if (!empty && existing == ExistingFolder::empty_only) {
      error = what + "the folder is not empty; give a new folder or an empty one, so that " +
              "no file in it is replaced or mixed with these";
      return false;
    }
    exists_ = true;
    replace_held_ = !empty;
    mode_ = st.st_mode & 07777;
    return true;
  }
  if (errno != ENOENT) {
    error = what + "cannot write there: " + std::strerror(errno);
    return false;
  }
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = what + "cannot create the folder: " + parent + " does not exist; make it first " +
            "or give another path";
    return false;
  }
  target_ = path;
  exists_ = false;
  replace_held_ = false;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  mode_ = 0777 & ~mask;
  identity_ = {st.st_dev, st.st_ino, name};
  return true;
}

bool OutputFolder::open(std::string& error) {
  std::string templ = temporary_template(target_, hidden_);
  if (!create_temporary_folder(templ, prefix_, suffix_)) {
    error = given_ + ": cannot create the folder: " + std::strerror(errno) +
            "; check that the folder it is in is writable";
    return false;
  }
  temp_path_ = templ;
  folder_fd_ = ::open(temp_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    error = given_ + ": cannot open the folder: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFolder::write(uint32_t number, std::span<const uint8_t> bytes, std::string& error) {
  auto fail = [&](int saved) {
    error = trim_slashes(given_) + "/" + numbered_file_name(prefix_, number, suffix_) +
            ": cannot write: " + std::strerror(saved);
    return false;
  };
  if (folder_fd_ < 0) return fail(EBADF);
  if (number < first_) first_ = number;
  if (number > last_) last_ = number;
  record_folder_files(temp_path_, first_, last_);
  // The name is made in place: a run writes hundreds of files a second.
  char name[2 * k_numbered_affix_max + 16];
  std::snprintf(name, sizeof name, "%s%0*u%s", prefix_.c_str(),
                static_cast<int>(k_numbered_min_digits), number, suffix_.c_str());
  if (const int saved = write_new_file(folder_fd_, name, O_CLOEXEC, bytes)) return fail(saved);
  ++written_;
  return true;
}

bool OutputFolder::make_folders_of(const std::string& name, std::string& error) {
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string sub = name.substr(0, slash);
    if (std::find(made_folders_.begin(), made_folders_.end(), sub) != made_folders_.end()) continue;
    if (!record_folder_entry(temp_path_, sub, true) ||
        ::mkdirat(folder_fd_, sub.c_str(), 0777) != 0) {
      error =
          trim_slashes(given_) + "/" + sub + ": cannot make the folder: " + std::strerror(errno);
      return false;
    }
    made_folders_.push_back(sub);
  }
  return true;
}

bool OutputFolder::write_file(const std::string& name, std::span<const uint8_t> bytes,
                              std::string& error) {
  const std::string shown = trim_slashes(given_) + "/" + name;
  // A name inside the folder: no root, no empty part, no "." or "..".
  bool inside = !name.empty() && name.front() != '/' && name.back() != '/';
  for (size_t from = 0; inside && from <= name.size();) {
    size_t to = name.find('/', from);
    if (to == std::string::npos) to = name.size();
    const std::string part = name.substr(from, to - from);
    inside = !part.empty() && part != "." && part != "..";
    from = to + 1;
  }
  if (!inside) {
    error = shown + ": not a name of a file inside the folder";
    return false;
  }
  if (folder_fd_ < 0) {
    error = shown + ": cannot write: " + std::strerror(EBADF);
    return false;
  }
  if (!make_folders_of(name, error)) return false;
  auto fail = [&](int saved) {
    error = shown + ": cannot write: " + std::strerror(saved);
    return false;
  };
  if (!record_folder_entry(temp_path_, name, false)) return fail(errno);
  if (const int saved = write_new_file(folder_fd_, name.c_str(), O_NOFOLLOW | O_CLOEXEC, bytes))
    return fail(saved);
  ++written_;
  return true;
}

bool OutputFolder::publish(std::string& error) {
  if (temp_path_.empty()) return true;
  if (folder_fd_ >= 0) {
    ::close(folder_fd_);
    folder_fd_ = -1;
  }
  // mkdtemp makes the folder 0700; the output gets the usual permissions,
  // or those of the folder it replaces.
  ::chmod(temp_path_.c_str(), mode_);
  if (replace_held_) return swap_into_place(error);
  // An empty folder at the target is replaced in the one rename; one that
  // something was put in meanwhile makes it fail and stays as it is.
  if (!rename_temporary(temp_path_, target_)) {
    const int saved = errno;
    error = given_ + ": cannot write the folder: " + std::strerror(saved) +
            (saved == ENOTEMPTY || saved == EEXIST
                 ? "; something was put in it during the run, which is left as it is"
                 : "");
    remove_temporary(temp_path_);
    temp_path_.clear();
    return false;
  }
  temp_path_.clear();
  return true;
}

bool OutputFolder::swap_into_place(std::string& error) {
  // The folder it replaces sits at the temporary's name after the swap and
  // is removed with the ending signals held: a signal never leaves half of
  // it, nor the target missing.
  EndingSignalsHeld held;
  std::error_code ec;
  const std::string old = temp_path_;
  auto drop_new = [&](const std::string& message) {
    remove_temporary(temp_path_);
    temp_path_.clear();
    error = message;
    return false;
  };
  if (!exchange_temporary(temp_path_, target_)) {
    if (errno != EINVAL && errno != ENOSYS)
      return drop_new(given_ + ": cannot put the new folder in place: " + std::strerror(errno));
    // A file system that cannot swap: the old folder is moved aside first.
    std::string aside = temporary_template(target_, true);
    if (::mkdtemp(aside.data()) == nullptr || std::rename(target_.c_str(), aside.c_str()) != 0) {
      const int saved = errno;
      ::rmdir(aside.c_str());
      return drop_new(given_ + ": cannot move the old folder aside: " + std::strerror(saved));
    }
    if (!rename_temporary(temp_path_, target_)) {
      const int saved = errno;
      std::rename(aside.c_str(), target_.c_str());
      return drop_new(given_ + ": cannot put the new folder in place: " + std::strerror(saved));
    }
    temp_path_ = aside;
  }
  // Only the folder that was checked is removed: another put in its place
  // meanwhile is swapped back and kept.
  struct stat st {};
  if (::lstat(temp_path_.c_str(), &st) != 0 || st.st_dev != identity_.dev ||
      st.st_ino != identity_.ino) {
    const std::string moved = temp_path_;
    temp_path_.clear();
    if (moved == old &&
        ::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
      std::filesystem::remove_all(old, ec);
      error = given_ + ": another folder took its place during the run; it is left as it is";
    } else {
      error = given_ + ": another folder took its place during the run; it is kept as " + moved;
    }
    return false;
  }
  const std::string removed = temp_path_;
  temp_path_.clear();
  std::filesystem::remove_all(removed, ec);
  if (ec) {
    error = given_ + ": the new folder is in place, but the old one could not be removed (" +
            ec.message() + "); remove " + removed + " by hand";
    return false;
  }
  return true;
}

}  // namespace marquee::files
