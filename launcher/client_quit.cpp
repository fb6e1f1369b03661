#include "launcher/client_quit.h"

#include <chrono>

#include "launcher/platform/ui.h"
#include "launcher/zevo_launcher.h"
#include "zevolib/zevolib.h"

namespace zevo {
namespace {

constexpr int kQuitPolls = 10;
constexpr std::chrono::seconds kQuitPollInterval{1};
// After a forced quit the process ends a moment later; until it has gone it would
// still count as running (a restart would then talk to it instead of starting it).
constexpr int kGonePolls = 10;
constexpr std::chrono::milliseconds kGonePollInterval{100};

ForcedQuit forcedQuit = nullptr;

int quitByForce() { return forcedQuit ? forcedQuit() : zevolib_quit_zevo_app(); }

}  // namespace

ForcedQuit setForcedQuitForTesting(ForcedQuit quit) {
  ForcedQuit before = forcedQuit;
  forcedQuit = quit;
  return before;
}

bool ZEVOLauncher::ZEVOAppExit(const std::optional<std::string>& message) {
  if (!ZEVODied()) {
    sendZEVOCommand("#ZEVO|quit");
    for (int poll = 0; poll < kQuitPolls; ++poll) {
      if (!zevolib_zevo_running()) return true;
      loop().sleepFor(kQuitPollInterval);  // blocks the loop: nothing else runs meanwhile
    }
  }
  bool quit = quitByForce() != 0;
  if (quit)
    for (int poll = 0; poll < kGonePolls && zevolib_zevo_running(); ++poll) loop().sleepFor(kGonePollInterval);
  if (!quit && message) {
    ui().MsgBox(*message);
    return false;
  }
  return quit;
}

}  // namespace zevo
