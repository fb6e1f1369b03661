// Operations of subsystems that are not built yet. Each does nothing, except that
// the update check stands in as "finished, nothing available".
#include "launcher/zevo_launcher.h"
#include "launcher/ui/zn_log.h"

namespace zevo {

void ZEVOLauncher::initialiseMenus() {}
void ZEVOLauncher::updateTrayIcon() {}
void ZEVOLauncher::checkAllVersionsDeferred() {}
// The update check stands in as "no check made": the continuation runs at once.
void ZEVOLauncher::checkAllVersions(bool, std::function<void()> completion) {
  if (completion) completion();
}
// The orientation prompt: the caller has logged that it is shown.
void ZEVOLauncher::showOrientationPrompt() {}
// The option entry's check mark.
void ZEVOLauncher::showStartAtLoginChecked(bool) {}
void ZEVOLauncher::ZNCommandHandler_INFO_version(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_currentLoc(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_orgs(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_zevrooms(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_users(const std::vector<std::string>&) {}

}  // namespace zevo
