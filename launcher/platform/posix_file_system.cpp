/*
 * Reads, appends to and removes files with direct POSIX calls, and leaves atomic writes and
 * directory creation to zevolib. A read opens and closes its descriptor within one call, while an
 * append file holds its descriptor until the object is destroyed. Failure shows as an empty
 * optional, a null pointer or false, and only the zevolib-backed calls take an error string.
 */
#include "launcher/platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zevolib/atomic_file.h"

namespace zevo {
namespace {

class FdAppendFile final : public AppendFile {
 public:
  explicit FdAppendFile(int fd) : fd_(fd) {}
  ~FdAppendFile() override { ::close(fd_); }
  bool append(std::string_view bytes) override {
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. After a false, part of
    // the bytes may already be in the file.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> PosixFileSystem::readFile(const std::string& path, std::size_t maxBytes) const {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  bool failed = false;
  // Reading goes one byte past the limit so that a caller can tell a file that is too long from
  // one that just fits: with maxBytes 3, "second" arrives whole in one read and is cut to the 4
  // bytes "seco".
  while (data.size() <= maxBytes) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    data.append(buf, std::size_t(n));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  if (data.size() > maxBytes + 1) data.resize(maxBytes + 1);
  return data;
}

bool PosixFileSystem::writeFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                                          std::string* error) {
  return zevolib::writeFileAtomically(path, data, mode_t(mode), error);
}

std::unique_ptr<AppendFile> PosixFileSystem::openForAppending(const std::string& path, bool truncate) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  // A file made before (with the old 0644, say) is closed to others too: it may
  // hold what the user's launcher and client said to each other.
  struct stat st;
  // The 0600 given to open counts only for a file it creates. Devices and other users' files keep
  // their mode; 0644 & 07700 leaves 0600.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
    (void)::fchmod(fd, st.st_mode & 07700);
  return std::make_unique<FdAppendFile>(fd);
}

bool PosixFileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::exists(const std::string& path) const {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::makeDirectories(const std::string& path, unsigned mode, std::string* error) {
  return zevolib::makeDirectories(path, mode_t(mode), error);
}

}  // namespace zevo
