#include "launcher/platform/update/bundle_prune.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/tree_removal.h"
#include "launcher/platform/update/unique_fd.h"

namespace zevo {

bool prunes(const PackagePruneRule& rule, const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = name.substr(dot + 1);
  return std::find(rule.extensions.begin(), rule.extensions.end(), extension) != rule.extensions.end() &&
         name.find(rule.keepNamesContaining) == std::string::npos;
}

bool pruneDirectory(int dirfd, const PackagePruneRule& rule,
                    std::string* error) {
  std::vector<std::string> doomed;
  UniqueFd listing(::dup(dirfd));
  DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
  if (!dir) {
    *error = errnoText("Could not list the directory to clean up", errno);
    return false;
  }
  listing.release();
  ::rewinddir(dir);
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && prunes(rule, name)) doomed.push_back(name);
  }
  ::closedir(dir);
  std::sort(doomed.begin(), doomed.end());
  for (const std::string& name : doomed) {
    std::string ignored;
    removeTree(dirfd, name, nullptr, &ignored);
  }
  return true;
}

}  // namespace zevo
