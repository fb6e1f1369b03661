#pragma once
// UnavailableUpdateInstallers: the installers until the real ones exist. Each call
// logs that installing is not available yet and changes nothing; the launcher
// goes on (a client update "installed" this way is followed by the restore of the
// client in its old version).

#include "launcher/update/update_installers.h"

namespace zevo {

class Log;

class UnavailableUpdateInstallers final : public UpdateInstallers {
 public:
  explicit UnavailableUpdateInstallers(Log& log) : log_(log) {}
  bool updateZEVOApp(const sUpdate& app) override;
  void updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>& postUpdateArg) override;

 private:
  Log& log_;
};

}  // namespace zevo
