/*
 * Removes a tree depth first: removeEntry empties a directory by calling itself on the names
 * inside, then unlinks the directory itself. Entries are reached through their parent's
 * descriptor. The first failure stops the removal and leaves the rest in place; as a missing entry
 * counts as success, a cut-off removal can simply be run again.
 */
#include "launcher/platform/update/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/unique_fd.h"

namespace zevo {

namespace {

bool removeEntry(int parent, const std::string& name, const std::string& path,
                 const std::function<void()>& checkpoint, std::string* error) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    *error = errnoText("Could not look at " + path, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    UniqueFd dir = openDirectory(parent, name);
    if (!dir) {
      *error = errnoText("Could not open " + path, errno);
      return false;
    }
    // Listing and emptying a directory need the owner's rwx: 0555 becomes 0755. If this fails, the
    // listing or a removal below reports it.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmod(dir.get(), (st.st_mode & 07777) | S_IRWXU);
    // The names first, then the removals: a listing is not disturbed by them.
    const std::optional<std::vector<std::string>> names = listNames(dir.get());
    if (!names) {
      *error = errnoText("Could not list " + path, errno);
      return false;
    }
    for (const std::string& child : *names)
      if (!removeEntry(dir.get(), child, path + "/" + child, checkpoint, error)) return false;
  }
  // AT_REMOVEDIR takes only an empty directory, hence the children first.
  if (::unlinkat(parent, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
    *error = errnoText("Could not remove " + path, errno);
    return false;
  }
  if (checkpoint) checkpoint();
  return true;
}

}  // namespace

bool removeTree(int parent, const std::string& name, const std::function<void()>& checkpoint,
                std::string* error) {
  return removeEntry(parent, name, name, checkpoint, error);
}

}  // namespace zevo
