#pragma once
// StartAtLogin: whether the launcher starts at log-in, the option entry that
// switches it, and the start-up question. The login item (an XDG autostart entry)
// is the switch; the user default "startAtLogin" is the stored choice.
//
// A missing login item counts as "off": nothing would start the launcher at
// log-in, so the start-up question is asked and the option entry shows unchecked.
// Requires: main thread only; everything it is given outlives it.

#include <functional>

namespace zevo {

class ClientProcesses;
class Log;
class Ui;
class UserDefaults;

class StartAtLogin {
 public:
  // `showChecked` sets the option entry's check mark (mnuStartWithWindows).
  StartAtLogin(ClientProcesses& processes, UserDefaults& defaults, Ui& ui, Log& log,
               std::function<void(bool)> showChecked);

  // True while the login item exists and is enabled.
  bool startAtLogin();
  // Stores the choice, writes or disables the login item, then shows the item's
  // state as read back in the option entry's check mark.
  void setStartAtLogin(bool enabled);
  // init: re-applies a stored choice, when there is one; without one, an enabled
  // login item is written again. Either way an enabled item then starts this
  // launcher, wherever its bundle lies now.
  void applyStoredChoice();
  void mnuStartAtLogin_Click();
  // The start-up question: "Yes" turns it on; "No" shows where to find the option
  // and is not remembered.
  void nagAutoStart();

 private:
  ClientProcesses& processes_;
  UserDefaults& defaults_;
  Ui& ui_;
  Log& log_;
  std::function<void(bool)> showChecked_;
};

}  // namespace zevo
