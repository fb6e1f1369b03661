/*
 * Creates an empty file under a random name in an open directory and returns its descriptor, or an
 * empty one with *error set.
 */
#include "launcher/platform/update/temp_file.h"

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
    // O_EXCL fails with EEXIST if the name is taken, even by a link; the loop then tries another.
    UniqueFd fd(::openat(dirfd, candidate.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
    if (fd) {
      // The umask may have cut the mode: 0666 under 022 opens as 0644.
      if (::fchmod(fd.get(), mode & 07777) != 0) {
        *error = errnoText("Could not set the mode of a temporary file", errno);
        ::unlinkat(dirfd, candidate.c_str(), 0);
        return UniqueFd();
      }
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) {
      *error = errnoText("Could not create a temporary file", errno);
      return UniqueFd();
    }
  }
  *error = "Could not create a temporary file: every name tried was taken";
  return UniqueFd();
}

}  // namespace zevo
