// Quitting the client (ZEVOLauncher::ZEVOAppExit): ask over the link, wait up to
// ten one-second polls on the run loop's clock, then force it.
#include <chrono>

#include "launcher/platform/client_processes.h"
#include "launcher/platform/ui.h"
#include "launcher/zevo_launcher.h"

namespace zevo {
namespace {

constexpr int kQuitPolls = 10;
constexpr std::chrono::seconds kQuitPollInterval{1};
// After a forced quit the process ends a moment later; until it has gone it would
// still count as running (a restart would then talk to it instead of starting it).
constexpr int kGonePolls = 10;
constexpr std::chrono::milliseconds kGonePollInterval{100};

}  // namespace

bool ZEVOLauncher::ZEVOAppExit(const std::optional<std::string>& message) {
  if (!ZEVODied()) {
    sendZEVOCommand("#ZEVO|quit");
    for (int poll = 0; poll < kQuitPolls; ++poll) {
      if (!processes().clientRunning()) return true;
      loop().sleepFor(kQuitPollInterval);  // blocks the loop: nothing else runs meanwhile
    }
  }
  bool quit = processes().forceQuitClient();
  if (quit)
    for (int poll = 0; poll < kGonePolls && processes().clientRunning(); ++poll) loop().sleepFor(kGonePollInterval);
  if (!quit && message) {
    ui().MsgBox(*message);
    return false;
  }
  return quit;
}

}  // namespace zevo
