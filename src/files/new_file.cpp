#include "files/new_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/temporaries.h"

namespace marquee::files {

namespace {

// More files of one name than anyone keeps: past this the folder is
// taken for one that something fills on purpose.
constexpr int k_most_names = 10000;

}  // namespace

NewFile::~NewFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temp_path_.empty()) remove_temporary(temp_path_);
}

std::string NewFile::path_of(const std::string& name) const {
  if (folder_.empty() || folder_ == ".") return name;
  return folder_ + (folder_.back() == '/' ? "" : "/") + name;
}

bool NewFile::open(std::string& error) {
  const std::string shown = folder_.empty() ? "." : folder_;
  struct stat st {};
  if (::stat(shown.c_str(), &st) != 0) {
    error = shown + ": " + std::strerror(errno) + "; give a folder that exists";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = shown + ": not a folder; give a folder that exists";
    return false;
  }
  // A dot name keeps the temporary out of file managers' sight.
  std::string templ = path_of(".marquee-XXXXXX");
  const int fd = create_temporary(templ);
  if (fd < 0) {
    error = shown + ": cannot create a file there: " + std::strerror(errno) +
            "; give a folder you can write to";
    return false;
  }
  temp_path_ = templ;
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    error = shown + ": cannot write a file there: " + std::strerror(errno);
    ::close(fd);
    remove_temporary(temp_path_);
    temp_path_.clear();
    return false;
  }
  return true;
}

bool NewFile::place(const std::string& stem, const std::string& suffix, std::string& placed,
                    std::string& error) {
  if (temp_path_.empty()) {
    error = path_of(stem + suffix) + ": nothing was written";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int saved = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  const auto give_up = [&](const std::string& why) {
    remove_temporary(temp_path_);
    temp_path_.clear();
    error = why;
    return false;
  };
  if (!ok) return give_up(path_of(stem + suffix) + ": cannot write: " + std::strerror(saved));
  // mkstemp creates the file 0600; a new file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_path_.c_str(), 0666 & ~mask);
  for (int n = 1; n <= k_most_names; ++n) {
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + suffix;
    const std::string target = path_of(name);
    if (rename_temporary_without_replacing(temp_path_, target)) {
      temp_path_.clear();
      placed = target;
      return true;
    }
    if (errno != EEXIST) return give_up(target + ": cannot write: " + std::strerror(errno));
  }
  return give_up(path_of(stem + suffix) + ": " + std::to_string(k_most_names) +
                 " files of that name are there already; move them elsewhere");
}

}  // namespace marquee::files
