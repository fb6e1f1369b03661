#include "zevolib/running_apps.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "zevolib/bundle.h"

namespace zevolib {
namespace {

std::vector<pid_t> ownProcesses() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  const uid_t me = geteuid();
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    struct stat st;
    if (stat((std::string("/proc/") + e->d_name).c_str(), &st) != 0 || st.st_uid != me) continue;
    pids.push_back(pid_t(pid));
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

std::vector<RunningApp> runningApps(const std::string& bundleIdentifier) {
  std::vector<RunningApp> apps;
  if (bundleIdentifier.empty()) return apps;
  std::map<std::string, bool> matches;  // bundle path -> has the identifier
  for (pid_t pid : ownProcesses()) {
    std::optional<std::string> bundle = bundleOfProcess("/proc/" + std::to_string(pid));
    if (!bundle) continue;
    auto it = matches.find(*bundle);
    if (it == matches.end()) {
      std::optional<BundleInfo> info = readBundleInfo(*bundle);
      it = matches.emplace(*bundle, info && info->identifier == bundleIdentifier).first;
    }
    if (it->second) apps.push_back({pid, *bundle});
  }
  return apps;
}

}  // namespace zevolib
