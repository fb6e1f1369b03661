#pragma once
// PosixClientProcesses: ClientProcesses through the launcher's copy of the
// client-control library (zevolib): /proc, posix_spawn, signals, Info.plist files
// and the XDG autostart entry named after `launcherBundleId`.

#include <string>

#include "launcher/platform/client_processes.h"

namespace zevo {

class PosixClientProcesses final : public ClientProcesses {
 public:
  explicit PosixClientProcesses(std::string launcherBundleId);

  bool clientRunning() override;
  bool launchedClientRunning() override;
  int runningClientPid() override;
  bool launchClient(const std::vector<std::string>& arguments) override;
  bool forceQuitClient() override;
  std::optional<std::string> clientBundlePath() override;
  std::optional<std::string> launcherBundlePath() override;
  std::optional<std::string> bundleInfoString(const std::string& bundlePath, const std::string& key) override;
  int launcherPid() override;
  bool startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                     int linkSocket) override;
  bool loginItemEnabled() override;
  bool setLoginItemEnabled(bool enabled) override;
  std::string loginItemLocation() override;
  unsigned userId() override;

 private:
  std::string launcherBundleId_;
};

}  // namespace zevo
