/*
 * Puts new content under a name by way of a temporary file in the same directory. createTempFile
 * claims a random name and returns the open descriptor; replaceFileAtomically then writes, flushes
 * if asked, closes and renames, in that order, so the target name does not refer to partly written
 * data.
 */
#include "launcher/platform/update/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/platform/update/posix_io.h"

namespace zevo {

UniqueFd createTempFile(int dirfd, std::string_view prefix, mode_t mode, std::string* name,
                        std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = randomName(prefix);
    UniqueFd fd(::openat(dirfd, candidate.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
    if (fd) {
      // openat takes the umask off the mode: with umask 022, 0666 would come out as 0644. fchmod
      // sets the exact bits.
      if (::fchmod(fd.get(), mode & 07777) != 0) {
        *error = errnoText("Could not set the mode of a temporary file", errno);
        ::unlinkat(dirfd, candidate.c_str(), 0);
        return UniqueFd();
      }
      *name = std::move(candidate);
      return fd;
    }
    // Only a name that is already taken justifies another try with a new one.
    if (errno != EEXIST) {
      *error = errnoText("Could not create a temporary file", errno);
      return UniqueFd();
    }
  }
  *error = "Could not create a temporary file: every name tried was taken";
  return UniqueFd();
}

bool replaceFileAtomically(int dirfd, const std::string& name, std::string_view data,
                           const AtomicWriteOptions& options, std::string* error) {
  std::string temp;
  UniqueFd fd = createTempFile(dirfd, "." + name + ".", options.mode, &temp, error);
  if (!fd) return false;
  auto fail = [&](std::string_view step) {
    *error = errnoText(std::string(step) + " " + name, errno);
    ::unlinkat(dirfd, temp.c_str(), 0);
    return false;
  };
  if (!writeAll(fd.get(), data.data(), data.size())) return fail("Could not write");
  if (options.durable && ::fsync(fd.get()) != 0) return fail("Could not flush");
  // close can still report a failed write, so it is checked before the rename; release() keeps the
  // destructor from closing the descriptor a second time.
  if (::close(fd.release()) != 0) return fail("Could not write");
  if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) return fail("Could not replace");
  if (options.durable && !syncDirectory(dirfd)) {
    *error = errnoText("Could not flush the directory of " + name, errno);
    return false;
  }
  return true;
}

}  // namespace zevo
