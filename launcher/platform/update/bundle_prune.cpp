/*
 * Deletes the direct entries of a directory that a rule selects by name. pruneDirectory collects
 * the matching names first and removes them afterwards in sorted order, so the listing is complete
 * before anything disappears.
 */
#include "launcher/platform/update/bundle_prune.h"

#include <algorithm>
#include <cerrno>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/tree_removal.h"

namespace zevo {

bool prunes(const PackagePruneRule& rule, const std::string& name) {
  // Only the last dot counts: "a.tar.gz" has the extension "gz", while ".gz" has none because its
  // dot comes first. The comparison is case-sensitive and leaves out the dot.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = name.substr(dot + 1);
  return std::find(rule.extensions.begin(), rule.extensions.end(), extension) != rule.extensions.end() &&
         name.find(rule.keepNamesContaining) == std::string::npos;
}

bool pruneDirectory(int dirfd, const PackagePruneRule& rule,
                    std::string* error) {
  const std::optional<std::vector<std::string>> names = listNames(dirfd);
  if (!names) {
    *error = errnoText("Could not list the directory to clean up", errno);
    return false;
  }
  std::vector<std::string> doomed;
  for (const std::string& name : *names)
    if (prunes(rule, name)) doomed.push_back(name);
  std::sort(doomed.begin(), doomed.end());
  for (const std::string& name : doomed) {
    std::string ignored;
    removeTree(dirfd, name, nullptr, &ignored);
  }
  return true;
}

}  // namespace zevo
