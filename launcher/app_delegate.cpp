#include "launcher/app_delegate.h"

#include "launcher/zevo_launcher.h"

namespace zevo {

// HTTP responses are never cached: the HTTP client keeps no cache at all.
void AppDelegate::applicationDidFinishLaunching() { launcher.start(); }

bool AppDelegate::applicationOpenFile(const std::string& path) {
  launcher.restoreZEVOAutoLaunch(false, false, false, path);
  return true;
}

void AppDelegate::applicationWillTerminate() { launcher.shutdown(); }

}  // namespace zevo
