// Operations of subsystems that are not built yet. Each does nothing, except that
// the update check stands in as "finished, nothing available".
#include "launcher/zevo_launcher.h"
#include "launcher/ui/zn_log.h"

namespace zevo {

void ZEVOLauncher::restoreZEVOAutoLaunch(bool, bool, bool, const std::optional<std::string>&) {}
std::string ZEVOLauncher::launcherVersion() const { return ""; }
void ZEVOLauncher::initialiseMenus() {}
void ZEVOLauncher::updateTrayIcon() {}
void ZEVOLauncher::checkAllVersionsDeferred() {}
bool ZEVOLauncher::startAtLogin() const { return true; }
void ZEVOLauncher::setStartAtLogin(bool) {}
void ZEVOLauncher::nagAutoStart() {}
void ZEVOLauncher::ZNCommandHandler_INFO_version(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_currentLoc(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_orgs(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_zevrooms(const std::vector<std::string>&) {}
void ZEVOLauncher::ZNCommandHandler_INFO_users(const std::vector<std::string>&) {}
bool ZEVOLauncher::ZEVOAppExit(bool) { return true; }

}  // namespace zevo
