// Operations of subsystems that are not built yet. Each does nothing, except that
// the update check stands in as "finished, nothing available".
#include "launcher/zevo_launcher.h"
#include "launcher/ui/zn_log.h"

namespace zevo {

void ZEVOLauncher::checkAllVersionsDeferred() {}
// The update check stands in as "no check made": the continuation runs at once.
void ZEVOLauncher::checkAllVersions(bool, std::function<void()> completion) {
  if (completion) completion();
}

}  // namespace zevo
