#include "launcher/app/launcher_app.h"

#include <memory>

#include "launcher/update/null_update_check.h"

namespace zevo {
namespace {

// The update check the launcher runs with.
std::unique_ptr<UpdateCheck> makeUpdateCheck(ZEVOLauncher&) { return std::make_unique<NullUpdateCheck>(); }

}  // namespace

LauncherApp::LauncherApp(LauncherPlatform platform, SystemLog& systemLog, Clock& clock, Settings settings,
                         std::vector<std::string> arguments, std::string logFilePath)
    : log_(platform.ui, systemLog, clock, platform.files, std::move(logFilePath), {}),
      launcher_(platform, log_, std::move(settings), std::move(arguments), makeUpdateCheck),
      delegate_(launcher_) {
  // Debug messages follow the configuration's debug setting, read at each message.
  log_.setDebugEnabled([this] { return launcher_.ZEVOConfig().debug; });
}

}  // namespace zevo
