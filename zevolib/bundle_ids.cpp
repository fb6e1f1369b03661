/*
 * Keeps the pair of identifiers in one struct built on first use; a mutex guards it, and the
 * getters return copies made under the lock, so a later change of the pair cannot disturb a string
 * already handed out.
 */
#include "zevolib/bundle_ids.h"

#include <mutex>

#include "zevolib/zevo_ids.h"

namespace zevolib {
namespace {

struct Ids {
  std::mutex mutex;
  std::string client = ZEVO_CLIENT_BUNDLE_ID;
  std::string launcher = ZEVO_LAUNCHER_BUNDLE_ID;
};

Ids& ids() {
  static Ids i;
  return i;
}

}  // namespace

std::string clientBundleId() {
  std::lock_guard<std::mutex> lock(ids().mutex);
  return ids().client;
}

std::string launcherBundleId() {
  std::lock_guard<std::mutex> lock(ids().mutex);
  return ids().launcher;
}

void setBundleIdsForTesting(const std::string& client, const std::string& launcher) {
  std::lock_guard<std::mutex> lock(ids().mutex);
  ids().client = client.empty() ? ZEVO_CLIENT_BUNDLE_ID : client;
  ids().launcher = launcher.empty() ? ZEVO_LAUNCHER_BUNDLE_ID : launcher;
}

}  // namespace zevolib
