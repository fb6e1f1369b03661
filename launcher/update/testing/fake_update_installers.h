#pragma once
// FakeUpdateInstallers: the tests' installers. Each call is recorded with what
// the record held at that moment; updateZEVOApp answers `appGoesOn`,
// updateZEVOLauncher `launcherGoesOn` (false: the launcher is ending), and
// `onApp` / `onLauncher` run inside the calls (to play an installer that asks the
// launcher to terminate, or that changes the installed version).
// A package is remembered as one that could not be installed when updateZEVOApp
// answers false or updateZEVOLauncher true (couldNotInstall then finds it by its
// type, path and digest). recoverInterruptedInstall answers `recovery` and counts
// its calls.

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
    if (!appGoesOn) failed.push_back({app.type, app.localPath, app.remoteMD5});
    return appGoesOn;
  }
  bool updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>& postUpdateArg) override {
    calls.push_back({"Launcher", launcher.version, launcher.localPath, postUpdateArg});
    if (onLauncher) onLauncher();
    if (launcherGoesOn) failed.push_back({launcher.type, launcher.localPath, launcher.remoteMD5});
    return launcherGoesOn;
  }
  bool couldNotInstall(const sUpdate& update) const override {
    for (const Failed& f : failed)
      if (f.type == update.type && f.localPath == update.localPath && f.remoteMD5 == update.remoteMD5) return true;
    return false;
  }
  std::string recoverInterruptedInstall() override {
    ++recoveries;
    return recovery;
  }

  struct Failed {
    std::string type;
    std::optional<std::string> localPath, remoteMD5;
  };

  std::vector<Call> calls;
  std::vector<Failed> failed;
  bool appGoesOn = true;
  bool launcherGoesOn = false;
  std::function<void()> onApp, onLauncher;
  std::string recovery;
  int recoveries = 0;
};

}  // namespace zevo::testing
