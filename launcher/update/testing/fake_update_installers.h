#pragma once
// FakeUpdateInstallers: the tests' installers. Each call is recorded with what
// the record held at that moment; updateZEVOApp answers `appGoesOn`,
// updateZEVOLauncher `launcherGoesOn` (false: the launcher is ending), and
// `onApp` / `onLauncher` run inside the calls (to play an installer that asks the
// launcher to terminate, or that changes the installed version).
// recoverInterruptedInstall answers `recovery` and counts its calls.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/update/s_update.h"
#include "launcher/update/update_installers.h"

namespace zevo::testing {

class FakeUpdateInstallers final : public UpdateInstallers {
 public:
  struct Call {
    std::string type;
    std::optional<std::string> version;
    std::optional<std::string> localPath;
    std::optional<std::string> postUpdateArg;  // updateZEVOLauncher only
  };

  bool updateZEVOApp(const sUpdate& app) override {
    calls.push_back({"App", app.version, app.localPath, std::nullopt});
    if (onApp) onApp();
    return appGoesOn;
  }
  bool updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>& postUpdateArg) override {
    calls.push_back({"Launcher", launcher.version, launcher.localPath, postUpdateArg});
    if (onLauncher) onLauncher();
    return launcherGoesOn;
  }
  std::string recoverInterruptedInstall() override {
    ++recoveries;
    return recovery;
  }

  std::vector<Call> calls;
  bool appGoesOn = true;
  bool launcherGoesOn = false;
  std::function<void()> onApp, onLauncher;
  std::string recovery;
  int recoveries = 0;
};

}  // namespace zevo::testing
