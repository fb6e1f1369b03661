/*
 * Keeps one failed package per product in a map and mirrors that map to a small tab-separated text
 * file. The constructor loads the file once; afterwards lookups use the map alone, and a new
 * failure changes the map first and then rewrites the whole file from it.
 */
#include "launcher/update/failed_installs.h"

#include "launcher/platform/file_system.h"
#include "launcher/update/s_update.h"
#include "launcher/update/update_rules.h"

namespace zevo {
namespace {

// A tab or line break inside a field would shift the columns or split the record when it is read
// back, so such an entry stays in memory only.
bool fitsALine(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

FailedInstalls::FailedInstalls(FileSystem& files, std::string path) : files_(files), path_(std::move(path)) {
  load();
}

void FailedInstalls::load() {
  if (path_.empty()) return;
  const auto text = files_.readFile(path_, kMaxFileBytes);
  if (!text || text->size() > kMaxFileBytes) return;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(start, end - start);
    start = end + 1;
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos || first == 0 || second == first + 1 || second + 1 == line.size()) continue;
    // For "App\tab12\t/p/a.zip" the tabs are at 3 and 8, giving digest "ab12" and path "/p/a.zip".
    // If a product appears twice, the later line wins.
    packages_[line.substr(0, first)] = Package{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  }
}

bool FailedInstalls::contains(const sUpdate& update) const {
  // An update without a local path never matches, since an empty optional is unequal to any stored
  // string.
  const auto it = packages_.find(update.type);
  return it != packages_.end() && update.localPath == it->second.path &&
         sameDigest(update.remoteMD5, it->second.digest);
}

bool FailedInstalls::remember(const sUpdate& update, std::string* error) {
  if (!update.localPath || !update.remoteMD5 || update.type.empty()) return true;  // nothing to know it by
  packages_[update.type] = Package{*update.remoteMD5, *update.localPath};
  if (path_.empty()) return true;
  std::string text;
  for (const auto& [product, package] : packages_)
    if (fitsALine(product) && fitsALine(package.digest) && fitsALine(package.path))
      text += product + "\t" + package.digest + "\t" + package.path + "\n";
  std::string why;
  if (!files_.makeDirectories(parentOf(path_), 0700, &why) ||
      !files_.writeFileAtomically(path_, text, 0600, &why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

}  // namespace zevo
