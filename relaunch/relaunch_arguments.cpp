/*
 * Checks the command line in stages and fills a RelaunchArguments only as far as the checks pass:
 * argument count, form of the path, the two pids, then the launcher bundle on disk. The first
 * failure sets the error text and ends the parse, so the file checks run only on a path already
 * known to be absolute and free of dot components.
 */
#include "relaunch/relaunch_arguments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"

namespace relaunch {

namespace {

constexpr pid_t kPidLimit = 4194304;  // the kernel's PID_MAX_LIMIT

// pid_max is one above the largest pid the kernel gives out, hence the minus one; an unreadable or
// odd value falls back to the fixed limit.
pid_t largestPid() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  long value = 0;
  if (in >> value && value > 1 && value <= kPidLimit) return pid_t(value - 1);
  return kPidLimit;
}

std::optional<pid_t> pidArgument(const std::string& text, pid_t largest) {
  // Seven digits are enough for kPidLimit, and at most 9999999 cannot overflow pid_t in the loop
  // below.
  if (text.empty() || text.size() > 7) return std::nullopt;
  pid_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > largest) return std::nullopt;
  return value;
}

// Walks the components between slashes: "/a/../b" fails at "..", "/a//b" at the empty part. An
// empty part is accepted only at the very end.
bool plainAbsolutePath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (part == "." || part == ".." || (part.empty() && slash != path.size())) return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

std::optional<RelaunchArguments> parseRelaunchArguments(int argc, const char* const* argv, std::string* error) {
  if (argc != 5) {
    *error = "expected 4 arguments (client bundle, client pid, launcher pid, restore state), got " +
             std::to_string(argc - 1);
    return std::nullopt;
  }
  RelaunchArguments a;
  a.clientBundle = argv[1];
  a.restoreState = argv[4];
  while (a.clientBundle.size() > 1 && a.clientBundle.back() == '/') a.clientBundle.pop_back();
  if (!plainAbsolutePath(a.clientBundle)) {
    *error = "the client bundle \"" + std::string(argv[1]) + "\" is not a plain absolute path";
    return std::nullopt;
  }
  const pid_t largest = largestPid();
  std::optional<pid_t> client = pidArgument(argv[2], largest), launcher = pidArgument(argv[3], largest);
  if (!client) {
    *error = "the client pid \"" + std::string(argv[2]) + "\" is not a pid";
    return std::nullopt;
  }
  // Zero passes pidArgument, since it is valid for the client, so the launcher's pid needs this
  // extra lower bound.
  if (!launcher || *launcher < 1) {
    *error = "the launcher pid \"" + std::string(argv[3]) + "\" is not a pid";
    return std::nullopt;
  }
  a.clientPid = *client;
  a.launcherPid = *launcher;
  a.launcherBundle = a.clientBundle + "/Contents/Library/LoginItems/ZEVOLauncher.app";
  std::optional<zevolib::BundleInfo> info = zevolib::readBundleInfo(a.launcherBundle);
  if (!info || info->identifier != zevolib::launcherBundleId()) {
    *error = a.launcherBundle + " is not a launcher bundle (" + zevolib::launcherBundleId() + ")";
    return std::nullopt;
  }
  std::optional<std::string> program = zevolib::bundleExecutablePath(a.launcherBundle);
  // access alone would also accept a directory with its execute bit set, so the regular file test
  // comes first.
  struct stat st;
  if (!program || ::stat(program->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(program->c_str(), X_OK) != 0) {
    *error = "the launcher bundle " + a.launcherBundle + " has no executable program";
    return std::nullopt;
  }
  return a;
}

}  // namespace relaunch
