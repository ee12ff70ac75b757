#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/temporaries.h"

namespace marquee::files {

namespace {

// A descriptor kept clear of 0, 1 and 2, so that with a standard stream
// closed nothing printed for it lands in an output.
int above_standard_streams(int fd) {
  // With standard input closed, for example, open can return 0, which is then duplicated to 3 or
  // above. A failed open passes through with its errno.
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // close may change errno, and the caller reports the one from fcntl.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  drop_temporary();
}

void AtomicFile::drop_temporary() {
  if (temp_path_.empty()) return;
  remove_temporary(temp_path_);
  temp_path_.clear();
}

bool AtomicFile::open(std::string& error) {
  if (!resolved_) {
    // Copied first because resolve_output also writes to target_, the object this string lives in.
    const std::string given = target_.given;
    if (!resolve_output(given, target_, error)) return false;
  }
  resolved_ = true;
  const std::string& given = target_.given;
  if (target_.kind == OutputKind::in_place) {
    // No O_CREAT and no O_TRUNC: a device or FIFO is only written to.
    const int fd =
        target_.descriptor >= 0
            ? ::fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 3)
            : above_standard_streams(::open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    // A successful fdopen hands fd over to stream_; if it fails, fd still has to be closed here.
    if (fd < 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
      error = given + ": cannot open the output: " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    return true;
  }
  std::string templ = temporary_template(target_.path);
  const int fd = create_temporary(templ);
  if (fd < 0) {
    error = given + ": cannot create the output file: " + std::strerror(errno) +
            "; check that its folder exists and is writable";
    return false;
  }
  // From here on the destructor removes the file, unless publish has cleared the name.
  temp_path_ = templ;
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    error = given + ": cannot open the output file: " + std::strerror(errno);
    ::close(fd);
    drop_temporary();
    return false;
  }
  return true;
}

bool AtomicFile::finish(std::string& error) {
  // With no open stream there is nothing to flush, so a repeated call succeeds.
  if (stream_ == nullptr) return true;
  // Buffered bytes may meet a full disk only now, and ferror brings up a write that failed
  // earlier.
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int saved = errno;
  // The stream is closed even after an error, but its own error counts only if none came before.
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  if (!ok) {
    drop_temporary();
    error = target_.given + ": cannot write: " + std::strerror(saved);
    return false;
  }
  return true;
}

bool AtomicFile::publish(std::string& error) {
  if (temp_path_.empty()) return true;
  // mkstemp creates the file 0600; an output file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_path_.c_str(), (mode_ == FileMode::program ? 0777 : 0666) & ~mask);
  if (!rename_temporary(temp_path_, target_.path)) {
    error = target_.given + ": cannot write: " + std::strerror(errno);
    drop_temporary();
    return false;
  }
  temp_path_.clear();
  return true;
}

bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error) {
  AtomicFile file(path);
  if (!file.open(error)) return false;
  // On a short write the destructor closes the stream and removes the temporary.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return file.commit(error);
}

bool write_file_durably(const std::string& path, std::span<const uint8_t> bytes,
                        std::string& error) {
  OutputTarget target;
  if (!resolve_output(path, target, error)) return false;
  if (target.kind == OutputKind::in_place || !target.regular) {
    error = path + ": not a regular file; only a file is replaced";
    return false;
  }
  struct stat old {};
  const bool existed = ::stat(target.path.c_str(), &old) == 0;
  std::string templ = temporary_template(target.path);
  const int fd = create_temporary(templ);
  if (fd < 0) {
    error = path + ": cannot create a temporary file beside it: " + std::strerror(errno) +
            "; check that its folder is writable";
    return false;
  }
  auto fail = [&](const char* what) {
    error = path + ": " + what + ": " + std::strerror(errno) + "; the file is unchanged";
    ::close(fd);
    remove_temporary(templ);
    return false;
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write (disk full?)");
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file 0600; a file that was there keeps its mode, a
  // new one gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, existed ? (old.st_mode & 07777) : (0666 & ~mask)) != 0)
    return fail("cannot set its permissions");
  if (::fsync(fd) != 0) return fail("cannot flush it to the disk");
  if (::close(fd) != 0) {
    error = path + ": cannot write: " + std::strerror(errno) + "; the file is unchanged";
    remove_temporary(templ);
    return false;
  }
  if (!rename_temporary(templ, target.path)) {
    error = path + ": cannot replace it: " + std::strerror(errno) + "; the file is unchanged";
    remove_temporary(templ);
    return false;
  }
  // The rename is on the disk once the folder that holds the name is.
  const std::size_t slash = target.path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.path.substr(0, slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace marquee::files
