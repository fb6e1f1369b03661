/*
 * Hands a small file from one launcher process to the next through a shared directory. take()
 * looks at the entry without following it, opens it, compares the two, reads it within the limit
 * and then removes it; write() leaves the replacement to zevolib and explains a failure. Both look
 * the entry up through a descriptor of the parent directory, so the lookups and removals of one
 * call stay in the same directory.
 */
#include "launcher/platform/update/post_update_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/unique_fd.h"
#include "zevolib/atomic_file.h"

namespace zevo {

namespace {

// Removes `name` from the directory when it is still the entry `seen` described.
bool removeIfStill(int dirfd, const std::string& name, const struct stat& seen) {
  struct stat now;
  if (::fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Device and inode together identify a file; another one put under the same name has a different
  // pair and is left in place.
  if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino || S_ISDIR(now.st_mode)) return false;
  return ::unlinkat(dirfd, name.c_str(), 0) == 0;
}

}  // namespace

PostUpdateFile::Taken PostUpdateFile::take() {
  Taken taken;
  const std::string name = lastComponent(path_);
  UniqueFd dir(::open(parentPath(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return taken;
  struct stat entry;
  if (::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return taken;

  // An entry exists from here on, so each early return means Refused until the content has been
  // read.
  taken.status = Taken::Status::Refused;
  // The owner is that of the entry itself, so for a link it is the link's owner and not its
  // target's.
  const bool ours = entry.st_uid == ::geteuid();
  auto refuse = [&](std::string reason) {
    taken.reason = std::move(reason);
    if (ours) taken.removed = removeIfStill(dir.get(), name, entry);
    return taken;
  };
  if (!ours) {
    taken.reason = "it belongs to user " + std::to_string(entry.st_uid) + ", not to us";
    return taken;
  }
  if (S_ISLNK(entry.st_mode)) return refuse("it is a symbolic link");
  if (!S_ISREG(entry.st_mode)) return refuse("it is not a regular file");
  // The type was checked before this open, and the entry may have changed since: O_NONBLOCK keeps
  // a FIFO from hanging the launcher, and O_NOFOLLOW makes a link fail.
  UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return refuse(errnoText("it cannot be opened", errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return refuse(errnoText("it cannot be examined", errno));
  // What was opened must be what was looked at (not a file swapped in meanwhile).
  if (st.st_dev != entry.st_dev || st.st_ino != entry.st_ino) {
    taken.reason = "it changed while it was being opened";
    return taken;
  }
  // With a second link the same content is also reachable under another name.
  if (st.st_nlink != 1) return refuse("it has other hard links");
  if (st.st_size > off_t(kMaxBytes)) return refuse("it is larger than " + std::to_string(kMaxBytes) + " bytes");
  std::optional<std::string> bytes = readUpTo(fd.get(), kMaxBytes);
  if (!bytes) return refuse(errnoText("it cannot be read", errno));
  // The file can grow after fstat(), so the size is checked again on what was read; readUpTo()
  // returns at most 65537 bytes here, enough to notice.
  if (bytes->size() > kMaxBytes) return refuse("it is larger than " + std::to_string(kMaxBytes) + " bytes");
  taken.status = Taken::Status::Read;
  taken.bytes = std::move(*bytes);
  // The bytes count as read even when the removal fails; `removed` tells the caller.
  taken.removed = removeIfStill(dir.get(), name, entry);
  return taken;
}

bool PostUpdateFile::write(std::string_view bytes, std::string* error) {
  UniqueFd dir(::open(parentPath(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    *error = errnoText("Could not open the directory of " + path_, errno);
    return false;
  }
  std::string why;
  if (zevolib::writeFileAtomically(path_, bytes, 0600, &why)) return true;
  struct stat st;
  // Looked up only after the failure, to name the likelier cause: in a sticky directory we may not
  // replace another user's file.
  if (::fstatat(dir.get(), lastComponent(path_).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::geteuid())
    *error = "Could not write " + path_ + ": a file of user " + std::to_string(st.st_uid) + " is in the way";
  else
    *error = "Could not write " + path_ + ": " + why;
  return false;
}

}  // namespace zevo
