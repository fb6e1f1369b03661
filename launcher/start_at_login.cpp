/*
 * Keeps the login item, the stored preference and the option's check mark in step. The menu click,
 * a "Yes" to the start-up question and a stored choice being re-applied all go through
 * setStartAtLogin, which stores, writes, reads back and then reports. The constructor touches none
 * of these, so a stored choice takes effect only when applyStoredChoice is called.
 */
#include "launcher/start_at_login.h"

#include "launcher/platform/client_processes.h"
#include "launcher/platform/ui.h"
#include "launcher/platform/user_defaults.h"
#include "launcher/ui/log.h"

namespace zevo {
namespace {

constexpr const char* kNagQuestion =
    "When ZEVO is running, it can listen out for messages from other people and alert you when someone wants to "
    "talk or meet with you.\n\nHaving ZEVO active will allow you to quickly connect with your community. Would you "
    "like ZEVO to start next time you log on to your computer?";
constexpr const char* kNagHint =
    "You can set ZEVO to start when you log on via the Options menu on the ZEVO system menu.";

}  // namespace

StartAtLogin::StartAtLogin(ClientProcesses& processes, UserDefaults& defaults, Ui& ui, Log& log,
                           std::function<void(bool)> showChecked)
    : processes_(processes), defaults_(defaults), ui_(ui), log_(log), showChecked_(std::move(showChecked)) {}

void StartAtLogin::applyStoredChoice() {
  if (std::optional<bool> stored = defaults_.boolForKey("startAtLogin")) {
    // This takes the full path, so a stored "off" disables an item that was enabled elsewhere, and
    // the check mark is updated too. The branch below neither stores a choice nor touches the
    // mark.
    setStartAtLogin(*stored);
  } else if (startAtLogin() && processes_.setLoginItemEnabled(true)) {
    // An item turned on without a stored choice (by the client, through the
    // client-control library) is written again too, so that it starts this
    // launcher after the bundle was moved or reinstalled.
    log_.DebugLog("Start at log-in entry %@ rewritten for this launcher", {processes_.loginItemLocation()});
  }
}

bool StartAtLogin::startAtLogin() { return processes_.loginItemEnabled(); }

void StartAtLogin::setStartAtLogin(bool enabled) {
  defaults_.setBool("startAtLogin", enabled);
  bool written = processes_.setLoginItemEnabled(enabled);
  // Read back after the write instead of trusting `enabled`: if turning it on fails while the item
  // is off, the mark shows off although the stored choice is now on.
  bool nowOn = startAtLogin();
  log_.DebugLog("setStartAtLogin %d %@",
                 {processes_.userId(), processes_.loginItemLocation() + (nowOn ? " (enabled)" : " (disabled)") +
                                            (written ? "" : " (could not be written)")});
  if (showChecked_) showChecked_(nowOn);
}

// Toggles the item's actual state, not the stored choice, which can differ after a failed write.
void StartAtLogin::mnuStartAtLogin_Click() { setStartAtLogin(!startAtLogin()); }

void StartAtLogin::nagAutoStart() {
  if (ui_.confirm(kNagQuestion)) {
    setStartAtLogin(true);
  } else {
    ui_.MsgBox(kNagHint);
  }
}

}  // namespace zevo
