/*
 * Both methods write one log line with the update's version and local path and touch nothing else;
 * updateZEVOApp then returns true, so its caller carries on as after a finished install.
 */
#include "launcher/update/unavailable_update_installers.h"

#include "launcher/ui/log.h"
#include "launcher/update/s_update.h"

namespace zevo {

bool UnavailableUpdateInstallers::updateZEVOApp(const sUpdate& app) {
  log_.log("Installing updates is not available yet: the ZEVO App update %@ (%@) was not installed",
           {app.version, app.localPath});
  return true;
}

void UnavailableUpdateInstallers::updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>&) {
  log_.log("Installing updates is not available yet: the ZEVO Launcher update %@ (%@) was not installed",
           {launcher.version, launcher.localPath});
}

}  // namespace zevo
