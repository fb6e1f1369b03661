#pragma once
// StatusMenu: the status menu's tree as the launcher defines it, with one field per
// entry and submenu, in the launcher's declaration order. It gives each entry its
// title, tag and initial state; the operations that act on the entries bind their
// actions (LauncherMenus).
//
// Layout (top to bottom): open, show/hide, the four presence lists, do-not-disturb
// with its durations under "Do not disturb for", pending items and their clear
// entry, options, log, about, help, restart, exit.
// Requires: main thread only.

#include "launcher/menu/model/menu_model.h"

namespace zevo {

struct StatusMenu {
  StatusMenu();

  // Empties the four presence lists and disables their parents and mnuDND (the
  // client is gone).
  void clientGone();

  MenuChangeSinkPtr sink;
  MenuPtr menu;

  MenuEntryPtr mnuOpenZEVO;
  MenuEntryPtr mnuShowLog;
  MenuEntryPtr mnuShowHideZEVO;
  MenuEntryPtr mnuSwitchOrg;
  MenuPtr mnuOrgList;
  MenuEntryPtr mnuPrivateText;
  MenuPtr mnuUserList;
  MenuEntryPtr mnuEnterZevroom;
  MenuPtr mnuEnterZevroomList;
  MenuEntryPtr mnuGoto;
  MenuPtr mnuGotoList;
  MenuEntryPtr mnuDND;
  MenuPtr mnuDNDOptions;
  MenuEntryPtr mnuDND30;
  MenuEntryPtr mnuDND60;
  MenuEntryPtr mnuDND120;
  MenuEntryPtr mnuDNDRestart;
  MenuEntryPtr mnuPending;
  MenuEntryPtr mnuClearPending;
  MenuPtr mnuPendingItems;
  MenuEntryPtr mnuOptions;
  MenuPtr mnuOptionsItems;
  MenuEntryPtr mnuShowAllUsers;
  MenuEntryPtr mnuStartWithWindows;
  MenuEntryPtr mnuLogDebug;
  MenuEntryPtr mnuKeyboardUseAZERTY;
  MenuEntryPtr mnuAbout;
  MenuEntryPtr mnuHelp;
  MenuEntryPtr mnuRestart;
  MenuEntryPtr mnuExit;

  // The entry that holds mnuDNDOptions (no field of its own).
  MenuEntryPtr dndOptionsParent;
};

}  // namespace zevo
