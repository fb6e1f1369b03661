/*
 * Builds the status menu's tree once, in the constructor, and keeps a pointer to each entry and
 * submenu so that other code can bind actions and fill lists later. Entries appear in the order
 * they are added, so moving a statement moves the entry on screen. A submenu takes two steps: it
 * is created from the root menu, then attached to its parent entry. When the client goes away, the
 * presence part returns to its empty, disabled state while the tree itself stays.
 */
#include "launcher/menu/status_menu.h"

namespace zevo {

// The menu is built from sink, which works because sink is declared before menu in the class.
StatusMenu::StatusMenu()
    : sink(std::make_shared<MenuChangeSink>()), menu(std::make_shared<Menu>(sink, "ZEVO")) {
  mnuOpenZEVO = menu->addEntry("Open ZEVO");
  mnuShowHideZEVO = menu->addEntry("Show/Hide ZEVO");
  mnuShowHideZEVO->setEnabled(false);  // nothing is bound to it
  menu->addSeparator();

  // Takes the two fields by reference and assigns them, so a presence entry and its list are
  // always created, attached and disabled together.
  auto presence = [this](const char* title, MenuEntryPtr& parent, MenuPtr& list) {
    parent = menu->addEntry(title);
    list = menu->newSubmenu(title);
    parent->setSubmenu(list);
    parent->setEnabled(false);  // until a client fills the list
  };
  presence("Switch Organisation", mnuSwitchOrg, mnuOrgList);
  presence("Enter Zevroom", mnuEnterZevroom, mnuEnterZevroomList);
  presence("Private Text", mnuPrivateText, mnuUserList);
  presence("Go To", mnuGoto, mnuGotoList);
  menu->addSeparator();

  mnuDND = menu->addEntry("Do not disturb");
  dndOptionsParent = menu->addEntry("Do not disturb for");
  mnuDNDOptions = menu->newSubmenu("Do not disturb for");
  dndOptionsParent->setSubmenu(mnuDNDOptions);
  // Needs mnuDNDOptions to be set already. The tag carries the length in minutes, so "2 hours" has
  // 120; 0 marks the choice that has no fixed length.
  auto duration = [this](const char* title, int minutes) {
    MenuEntryPtr e = mnuDNDOptions->addEntry(title);
    e->setTag(minutes);
    return e;
  };
  mnuDND30 = duration("30 minutes", 30);
  mnuDND60 = duration("1 hour", 60);
  mnuDND120 = duration("2 hours", 120);
  mnuDNDRestart = duration("Until next restart", 0);

  mnuPending = menu->addEntry("Pending Items");
  mnuPendingItems = menu->newSubmenu("Pending Items");
  mnuPending->setSubmenu(mnuPendingItems);
  mnuPending->setEnabled(false);
  mnuClearPending = menu->addEntry("Clear Pending Items");
  mnuClearPending->setEnabled(false);
  menu->addSeparator();

  mnuOptions = menu->addEntry("Options");
  mnuOptionsItems = menu->newSubmenu("Options");
  mnuOptions->setSubmenu(mnuOptionsItems);
  mnuShowAllUsers = mnuOptionsItems->addEntry("Show All Users");
  mnuStartWithWindows = mnuOptionsItems->addEntry("Start at Login");
  mnuLogDebug = mnuOptionsItems->addEntry("Debug Logging");
  mnuKeyboardUseAZERTY = mnuOptionsItems->addEntry("Use AZERTY Keyboard");
  mnuKeyboardUseAZERTY->setEnabled(false);  // nothing is bound to it
  mnuShowLog = menu->addEntry("Show Log");
  menu->addSeparator();

  mnuAbout = menu->addEntry("About ZEVO");
  mnuHelp = menu->addEntry("Help");
  menu->addSeparator();
  mnuRestart = menu->addEntry("Restart ZEVO");
  mnuExit = menu->addEntry("Exit");
}

// Empties the submenus but keeps them attached, so the same list objects can be filled again. The
// durations and pending items are left as they are.
void StatusMenu::clientGone() {
  mnuDND->setEnabled(false);
  mnuEnterZevroomList->removeAllEntries();
  mnuEnterZevroom->setEnabled(false);
  mnuGotoList->removeAllEntries();
  mnuGoto->setEnabled(false);
  mnuUserList->removeAllEntries();
  mnuPrivateText->setEnabled(false);
  mnuOrgList->removeAllEntries();
  mnuSwitchOrg->setEnabled(false);
}

}  // namespace zevo
