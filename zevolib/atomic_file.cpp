/*
 * Replaces files whole and creates missing directories. writeFileAtomically goes through a
 * temporary file, writeAll and a rename; makeDirectories recurses through directoryOf until it
 * meets a path that exists. Both report a failure through fail, which sets the message and errno
 * together.
 */
#include "zevolib/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zevolib {
namespace {

bool fail(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + strerror(err);
  // Set last, since building the message may change errno.
  errno = err;
  return false;
}

bool writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool makeDirectories(const std::string& path, mode_t mode, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    return fail(error, "cannot create " + path, ENOTDIR);
  }
  const std::string parent = directoryOf(path);
  if (parent != path && parent != "." && !makeDirectories(parent, mode, error)) return false;
  // EEXIST is no failure: another process may have made the directory since the stat, and for a
  // path like "/a/" the parent step has already made it.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(error, "cannot create " + path, errno);
  return true;
}

bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode, std::string* error) {
  const std::string dir = directoryOf(path);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + name + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, "cannot write " + path, errno);

  // mkostemp creates the file with mode 0600; fchmod then sets the mode exactly, without the
  // umask.
  bool ok = fchmod(fd, mode) == 0 && writeAll(fd, data) && fsync(fd) == 0;
  int err = ok ? 0 : errno;
  // A late write error may show only at close; an earlier error is kept as the cause.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    return fail(error, "cannot write " + path, err);
  }
  if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);  // makes the rename last; a failure here loses nothing already written
    close(dfd);
  }
  return true;
}

}  // namespace zevolib
