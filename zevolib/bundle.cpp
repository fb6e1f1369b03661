/*
 * Reads the Info.plist of bundles and finds the bundles around a path or a process. The values
 * come through withInfoDictionary, which parses the file anew on each call, so nothing read from
 * it is cached here. bundleOfProcess climbs from the process's executable, then from its first two
 * words, by way of enclosingBundles. The one shared state is the override of the own bundle path,
 * guarded by overrideMutex, which ownBundlePath consults before it looks at /proc/self.
 */
#include "zevolib/bundle.h"

#include <plist/plist.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "zevolib/process_info.h"

namespace zevolib {
namespace {

constexpr std::streamsize kMaxInfoPlist = 1 << 20;

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& ownBundleOverride() {
  static std::optional<std::string> p;
  return p;
}

std::optional<std::string> stringValue(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  // libplist hands out an allocated copy, which the caller has to free.
  plist_get_string_val(node, &value);
  if (!value) return std::nullopt;
  std::string out(value);
  free(value);
  return out;
}

// Calls `use` with the root dictionary of the bundle's Info.plist; false when the
// file is missing, unreadable, larger than kMaxInfoPlist or not a dictionary.
template <typename Use>
bool withInfoDictionary(const std::string& bundlePath, Use use) {
  std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
  if (!in) return false;
  std::string data;
  data.resize(size_t(kMaxInfoPlist) + 1);
  // One byte more than the limit is asked for, so that an oversized file shows: with 1048577 bytes
  // or more, got is 1048577 and the file is refused instead of being parsed cut short.
  in.read(data.data(), kMaxInfoPlist + 1);
  std::streamsize got = in.gcount();
  if (got <= 0 || got > kMaxInfoPlist) return false;
  data.resize(size_t(got));

  plist_t root = nullptr;
  plist_from_memory(data.data(), uint32_t(data.size()), &root);
  if (!root) return false;
  const bool isDict = plist_get_node_type(root) == PLIST_DICT;
  // The tree is freed right after use returns, so use must copy what it keeps; stringValue does.
  if (isDict) use(root);
  plist_free(root);
  return isDict;
}

}  // namespace

std::optional<BundleInfo> readBundleInfo(const std::string& bundlePath) {
  std::optional<BundleInfo> info;
  withInfoDictionary(bundlePath, [&](plist_t root) {
    std::optional<std::string> id = stringValue(root, "CFBundleIdentifier");
    if (id && !id->empty()) {
      info = BundleInfo{*id, stringValue(root, "CFBundleExecutable").value_or("")};
      const std::string& exe = info->executable;
      if (exe.find('/') != std::string::npos || exe == "." || exe == "..") info->executable.clear();
    }
  });
  return info;
}

std::optional<std::string> bundleInfoString(const std::string& bundlePath, const char* key) {
  std::optional<std::string> value;
  withInfoDictionary(bundlePath, [&](plist_t root) { value = stringValue(root, key); });
  return value;
}

std::optional<std::string> bundleExecutablePath(const std::string& bundlePath) {
  std::optional<BundleInfo> info = readBundleInfo(bundlePath);
  if (!info || info->executable.empty()) return std::nullopt;
  return bundlePath + "/Contents/MacOS/" + info->executable;
}

bool isBundle(const std::string& dir) {
  struct stat st;
  return stat((dir + "/Contents/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> enclosingBundles(const std::string& path) {
  std::vector<std::string> bundles;
  if (path.empty() || path[0] != '/') return bundles;
  std::string dir = path;
  // For /a/X.app/Contents/MacOS/run the directories tried are MacOS, Contents, X.app and /a, in
  // that order; the path itself is not tried, and the loop ends at "/".
  while (dir.size() > 1) {
    size_t slash = dir.rfind('/');
    dir = slash == 0 ? std::string("/") : dir.substr(0, slash);
    if (dir != "/" && isBundle(dir)) bundles.push_back(dir);
  }
  return bundles;
}

std::optional<std::string> enclosingBundle(const std::string& path) {
  std::vector<std::string> bundles = enclosingBundles(path);
  if (bundles.empty()) return std::nullopt;
  return bundles.front();
}

std::optional<std::string> bundleOfProcess(const std::string& procDir) {
  if (std::optional<std::string> exe = processExecutable(procDir)) {
    if (std::optional<std::string> b = enclosingBundle(*exe)) return b;
  }
  for (const std::string& word : processWords(procDir, 2)) {
    // A word with a leading dash is taken for an option, not a file.
    if (word.empty() || word[0] == '-') continue;
    std::optional<std::string> resolved = resolveForProcess(procDir, word);
    if (!resolved) continue;
    if (std::optional<std::string> b = enclosingBundle(*resolved)) return b;
  }
  return std::nullopt;
}

std::optional<std::string> ownBundlePath() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (ownBundleOverride()) return ownBundleOverride();
  }
  return bundleOfProcess("/proc/self");
}

void keepOwnBundlePath() {
  // ownBundlePath locks the same mutex, which is not recursive, so it has to answer before the
  // lock is taken here.
  std::optional<std::string> now = ownBundlePath();
  std::lock_guard<std::mutex> lock(overrideMutex());
  // A path kept or set earlier wins. When nothing was found the override stays empty and later
  // calls search again.
  if (!ownBundleOverride()) ownBundleOverride() = std::move(now);
}

void setOwnBundlePathForTesting(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(overrideMutex());
  ownBundleOverride() = std::move(path);
}

std::string removeLastComponents(std::string path, int n) {
  for (int i = 0; i < n; ++i) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/a/b/" gives "/a", since trailing slashes are no component; a relative "a" gives ".".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return path;
}

}  // namespace zevolib
