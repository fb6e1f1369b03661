// Starting at log-in: the launcher's XDG autostart entry is the switch, the user
// default "startAtLogin" the stored choice.
//
// A missing entry counts as "off": nothing would start the launcher at log-in, so
// the start-up question is asked and the option entry shows unchecked.
#include "launcher/platform/client_processes.h"
#include "launcher/platform/ui.h"
#include "launcher/platform/user_defaults.h"
#include "launcher/ui/log.h"
#include "launcher/zevo_launcher.h"

namespace zevo {
namespace {

constexpr const char* kNagQuestion =
    "When ZEVO is running, it can listen out for messages from other people and alert you when someone wants to "
    "talk or meet with you.\n\nHaving ZEVO active will allow you to quickly connect with your community. Would you "
    "like ZEVO to start next time you log on to your computer?";
constexpr const char* kNagHint =
    "You can set ZEVO to start when you log on via the Options menu on the ZEVO system menu.";

}  // namespace

bool ZEVOLauncher::startAtLogin() { return processes().loginItemEnabled(); }

void ZEVOLauncher::setStartAtLogin(bool enabled) {
  defaults().setBool("startAtLogin", enabled);
  bool written = processes().setLoginItemEnabled(enabled);
  bool nowOn = startAtLogin();
  log().DebugLog("setStartAtLogin %d %@",
                 {processes().userId(), processes().loginItemLocation() + (nowOn ? " (enabled)" : " (disabled)") +
                                            (written ? "" : " (could not be written)")});
  showStartAtLoginChecked(nowOn);
}

void ZEVOLauncher::mnuStartAtLogin_Click() { setStartAtLogin(!startAtLogin()); }

void ZEVOLauncher::nagAutoStart() {
  if (ui().confirm(kNagQuestion)) {
    setStartAtLogin(true);
  } else {
    ui().MsgBox(kNagHint);
  }
}

}  // namespace zevo
