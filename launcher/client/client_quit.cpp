#include "launcher/client/client_quit.h"

#include <chrono>

#include "launcher/link/zevo_link.h"
#include "launcher/platform/client_processes.h"
#include "launcher/platform/run_loop.h"
#include "launcher/platform/ui.h"

namespace zevo {
namespace {

constexpr int kQuitPolls = 10;
constexpr std::chrono::seconds kQuitPollInterval{1};
// After a forced quit the process ends a moment later; until it has gone it would
// still count as running (a restart would then talk to it instead of starting it).
constexpr int kGonePolls = 10;
constexpr std::chrono::milliseconds kGonePollInterval{100};

}  // namespace

ClientQuit::ClientQuit(RunLoop& loop, ZEVOLink& link, ClientProcesses& processes, Ui& ui)
    : loop_(loop), link_(link), processes_(processes), ui_(ui) {}

bool ClientQuit::ZEVOAppExit(const std::optional<std::string>& message) {
  if (!link_.ZEVODied()) {
    link_.sendZEVOCommand("#ZEVO|quit");
    for (int poll = 0; poll < kQuitPolls; ++poll) {
      if (!processes_.clientRunning()) return true;
      loop_.sleepFor(kQuitPollInterval);  // blocks the loop: nothing else runs meanwhile
    }
  }
  bool quit = processes_.forceQuitClient();
  if (quit)
    for (int poll = 0; poll < kGonePolls && processes_.clientRunning(); ++poll) loop_.sleepFor(kGonePollInterval);
  if (!quit && message) {
    ui_.MsgBox(*message);
    return false;
  }
  return quit;
}

}  // namespace zevo
