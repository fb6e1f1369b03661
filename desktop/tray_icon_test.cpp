// The Qt rendering of the status menu and of the orientation prompt, offscreen.
#include "desktop/tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <cstdlib>

#include "desktop/orientation_window.h"
#include "launcher/menu/status_menu.h"

namespace zevo {
namespace {

// Gives the first action whose text matches exactly, or null. It looks at the menu's own entries
// and not into submenus, so a nested entry takes one call per level: "Options" first, then "Debug
// Logging" in its menu. The text compared is the escaped one, so a title holding "&" must be asked
// for with "&&".
QAction* findAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

TEST(TrayIcon, RendersTheTreeAndReportsChoicesAndOpening) {
  StatusMenu model;
  MenuEntryPtr org = model.mnuOrgList->addEntry("R&D <b>Lab</b>");
  std::vector<std::string> chosen;
  org->setAction([&](MenuEntry& e) { chosen.push_back(e.title()); });
  model.mnuSwitchOrg->setEnabled(true);
  model.mnuLogDebug->setChecked(true);
  MenuEntryPtr idle = model.mnuUserList->addEntry("ann (Away)");
  idle->setImageName("user idle");

  TrayIcon tray(ZEVO_TEST_RESOURCES, QDBusConnection(QString()), {});  // no bus, no X tray
  tray.create();  // offscreen has no tray: the menu works all the same
  int opens = 0;
  tray.setMenu(model.menu, [&] { ++opens; });
  tray.setImage("ZEVO Orvel 16 offline");

  QMenu* root = tray.menu();
  QAction* switchOrg = findAction(root, "Switch Organisation");
  ASSERT_NE(switchOrg, nullptr);
  ASSERT_NE(switchOrg->menu(), nullptr);
  EXPECT_TRUE(switchOrg->isEnabled());
  EXPECT_FALSE(findAction(root, "Private Text")->isEnabled());
  QAction* orgAction = switchOrg->menu()->actions().at(0);
  EXPECT_EQ(orgAction->text(), "R&&D <b>Lab</b>");      // "&" is no accelerator
  EXPECT_EQ(orgAction->iconText(), "R&D <b>Lab</b>");   // and shows as "&"
  QAction* debug = findAction(findAction(root, "Options")->menu(), "Debug Logging");
  EXPECT_TRUE(debug->isChecked());
  EXPECT_FALSE(findAction(findAction(root, "Private Text")->menu(), "ann (Away)")->icon().isNull());
  int separators = 0;
  for (QAction* a : root->actions()) separators += a->isSeparator();
  EXPECT_GE(separators, 3);

  orgAction->trigger();
  EXPECT_EQ(chosen, (std::vector<std::string>{"R&D <b>Lab</b>"}));

  emit root->aboutToShow();
  EXPECT_EQ(opens, 1);
}

TEST(TrayIcon, KeepsAnOpenSubmenuInStepWithTheModel) {
  StatusMenu model;
  TrayIcon tray(ZEVO_TEST_RESOURCES, QDBusConnection(QString()), {});  // no bus, no X tray
  tray.setMenu(model.menu, {});
  QMenu* rooms = findAction(tray.menu(), "Enter Zevroom")->menu();
  ASSERT_NE(rooms, nullptr);
  EXPECT_TRUE(rooms->actions().isEmpty());

  model.mnuEnterZevroomList->addEntry("Lobby");
  model.mnuEnterZevroomList->addSeparator();
  model.mnuEnterZevroom->setEnabled(true);
  QCoreApplication::processEvents();  // changes are rendered on the next turn

  EXPECT_EQ(findAction(tray.menu(), "Enter Zevroom")->menu(), rooms);  // the same QMenu, still open
  ASSERT_EQ(rooms->actions().size(), 2);
  EXPECT_EQ(rooms->actions().at(0)->text(), "Lobby");
  EXPECT_TRUE(rooms->actions().at(1)->isSeparator());
  EXPECT_TRUE(findAction(tray.menu(), "Enter Zevroom")->isEnabled());
}

TEST(TrayIcon, AnOpenMenuStaysOpenWhileTheTreeChanges) {
  // The client's answers rebuild the lists while the menu is open; Qt closes a
  // visible menu whose actions are all removed, even for a moment.
  StatusMenu model;
  model.mnuEnterZevroomList->addEntry("Lobby");
  model.mnuEnterZevroom->setEnabled(true);
  TrayIcon tray(ZEVO_TEST_RESOURCES, QDBusConnection(QString()), {});  // no bus, no X tray
  tray.setMenu(model.menu, {});
  QMenu* root = tray.menu();
  QAction* enterZevroom = findAction(root, "Enter Zevroom");
  QMenu* rooms = enterZevroom->menu();
  QAction* openZevo = findAction(root, "Open ZEVO");
  root->popup(QPoint(10, 10));
  rooms->popup(QPoint(200, 10));
  ASSERT_TRUE(root->isVisible());

  model.mnuEnterZevroomList->removeAllEntries();  // as a zevrooms message does
  model.mnuEnterZevroomList->addEntry("Cafe");
  model.mnuEnterZevroomList->addSeparator();
  model.mnuDND->setTitle("Do not disturb (45 minutes remaining)");
  tray.renderNow();

  EXPECT_TRUE(root->isVisible());
  EXPECT_TRUE(rooms->isVisible());
  EXPECT_EQ(findAction(root, "Open ZEVO"), openZevo);  // unchanged entries keep their action
  EXPECT_NE(findAction(root, "Do not disturb (45 minutes remaining)"), nullptr);
  ASSERT_EQ(rooms->actions().size(), 2);
  EXPECT_EQ(rooms->actions().at(0)->text(), "Cafe");
  EXPECT_TRUE(rooms->actions().at(1)->isSeparator());
  EXPECT_EQ(root->actions().size(), qsizetype(model.menu->entries().size()));
  root->hide();
  rooms->hide();
}

TEST(TrayIcon, AnActionMayRebuildTheMenuThatHoldsIt) {
  StatusMenu model;
  MenuEntryPtr entry = model.mnuOrgList->addEntry("A");
  entry->setAction([&](MenuEntry&) {
    model.mnuOrgList->removeAllEntries();
    model.mnuOrgList->addEntry("B");
  });
  TrayIcon tray(ZEVO_TEST_RESOURCES, QDBusConnection(QString()), {});  // no bus, no X tray
  tray.setMenu(model.menu, {});
  QMenu* orgs = findAction(tray.menu(), "Switch Organisation")->menu();
  orgs->actions().at(0)->trigger();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(orgs->actions().size(), 1);
  EXPECT_EQ(orgs->actions().at(0)->text(), "B");
}

TEST(TrayIcon, AfterEveryChoiceTheCheckMarksShowTheModel) {
  // Qt toggles a checkable action itself when it is chosen; the model decides.
  StatusMenu model;
  model.mnuLogDebug->setChecked(true);
  model.mnuLogDebug->setAction([](MenuEntry&) {});  // the file had changed behind it: still on
  model.mnuStartWithWindows->setAction([](MenuEntry&) {});  // the login item could not be changed
  model.mnuShowAllUsers->setChecked(true);
  model.mnuShowAllUsers->setAction([](MenuEntry& e) { e.setChecked(false); });  // turned off
  TrayIcon tray(ZEVO_TEST_RESOURCES, QDBusConnection(QString()), {});  // no bus, no X tray
  tray.setMenu(model.menu, {});
  QMenu* options = findAction(tray.menu(), "Options")->menu();
  QAction* debug = findAction(options, "Debug Logging");
  QAction* login = findAction(options, "Start at Login");
  QAction* users = findAction(options, "Show All Users");

  for (QAction* a : {debug, login, users}) a->trigger();
  EXPECT_TRUE(debug->isChecked());
  EXPECT_FALSE(login->isChecked());
  QCoreApplication::processEvents();  // and after the next render
  EXPECT_TRUE(debug->isChecked());
  EXPECT_FALSE(login->isChecked());
  EXPECT_FALSE(users->isChecked());
  debug->trigger();
  EXPECT_TRUE(debug->isChecked());
}

TEST(QtOrientationWindow, ShowsPlainTextAndWiresTheButtons) {
  QtOrientationWindow window(ZEVO_TEST_RESOURCES);
  int left = 0, right = 0;
  window.setActions([&] { ++left; }, [&] { ++right; });
  window.fill({"Welcome to ZEVO!", "Line one\n\n<b>not bold</b> & more", "ZO1", "Go to Orientation", "Go later"});
  window.show();
  EXPECT_TRUE(window.window()->isVisible());
  EXPECT_EQ(window.title()->text(), "Welcome to ZEVO!");
  // QLabel::text() returns the string as it was set whatever the format, so this check, not the
  // next one, shows that the tags are displayed literally.
  EXPECT_EQ(window.message()->textFormat(), Qt::PlainText);
  EXPECT_EQ(window.message()->text(), "Line one\n\n<b>not bold</b> & more");
  EXPECT_FALSE(window.picture()->pixmap().isNull());
  EXPECT_EQ(window.left()->text(), "Go to Orientation");
  window.left()->click();
  window.right()->click();
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
  window.hide();
  EXPECT_FALSE(window.window()->isVisible());
}

}  // namespace
}  // namespace zevo
