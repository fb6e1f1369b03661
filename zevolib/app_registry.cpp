/*
 * Finds an installed bundle by identifier with a fresh scan on each call: applicationDirectories
 * turns the list into directories, and registeredApplication reads the Info.plist of their .app
 * entries until one matches, so earlier directories win over later ones.
 */
#include "zevolib/app_registry.h"

#include <dirent.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "zevolib/bundle.h"

namespace zevolib {
namespace {

std::string home() {
  if (const char* h = getenv("HOME"); h && *h) return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

bool endsWithApp(const std::string& name) {
  // The length test refuses a bare ".app", which has no name before the ending.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
}

}  // namespace

std::vector<std::string> applicationDirectories() {
  const char* env = getenv("ZEVO_APP_DIRS");
  std::string list = (env && *env) ? env : "~/Applications:/Applications:/opt";
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    std::string dir = list.substr(start, colon - start);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty()) {
      // "~/Apps" becomes the home directory plus "/Apps"; "~name" is left as it stands.
      if (dir == "~" || dir.rfind("~/", 0) == 0) dir = home() + dir.substr(1);
      dirs.push_back(dir);
    }
    start = colon + 1;
  }
  return dirs;
}

std::optional<std::string> registeredApplication(const std::string& bundleIdentifier) {
  if (bundleIdentifier.empty()) return std::nullopt;
  for (const std::string& dir : applicationDirectories()) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (endsWithApp(name)) names.push_back(name);
    }
    closedir(d);
    // readdir promises no order; sorting makes the same bundle win each time when two in a
    // directory share an identifier.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = dir + "/" + name;
      std::optional<BundleInfo> info = readBundleInfo(path);
      if (info && info->identifier == bundleIdentifier) return path;
    }
  }
  return std::nullopt;
}

}  // namespace zevolib
