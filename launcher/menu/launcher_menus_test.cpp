// The status item, its icon and check marks, and the fixed commands.
#include "menu_test_fixture.h"

namespace zevo::testing {
namespace {

using namespace std::chrono;

TEST(DndTitle, MinutesLeftAsText) {
  // A fixed moment is enough, since dndTitle uses nothing but the difference between its two
  // times.
  const RunLoop::TimePoint now = PosixRunLoop::kVirtualEpoch;
  // The half minutes show that the count is truncated after adding one: 59.5 minutes give 60.5, so
  // 60, shown as one hour without minutes; 119.5 give 120, the first value with plural hours. Ten
  // seconds past due give 0.83, so 0, and no number appears.
  struct Case {
    seconds left;
    const char* title;
  } cases[] = {
      {seconds(30), "Do not disturb (1 minute remaining)"},
      {seconds(44 * 60 + 30), "Do not disturb (45 minutes remaining)"},
      {seconds(59 * 60 + 30), "Do not disturb (1 hour remaining)"},
      {seconds(60 * 60 + 30), "Do not disturb (1 hour 1 minute remaining)"},
      {seconds(89 * 60 + 30), "Do not disturb (1 hour 30 minutes remaining)"},
      {seconds(119 * 60 + 30), "Do not disturb (2 hours remaining)"},
      {seconds(1800), "Do not disturb (31 minutes remaining)"},  // just set: the minute under way counts
      {seconds(-10), "Do not disturb (remaining)"},              // past due, not yet ended
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherMenus::dndTitle(now + c.left, now), c.title) << c.left.count() << " s";
  }
  EXPECT_EQ(LauncherMenus::dndTitle(std::nullopt, now), "Do not disturb (until next restart)");
}

TEST(AboutText, ClientVersionOrNotConnected) {
  EXPECT_EQ(LauncherMenus::aboutText(std::string("4.5.6"), "1.2.3"),
            "Version Information:\n\nZEVO App 4.5.6\nZEVO Launcher 1.2.3");
  EXPECT_EQ(LauncherMenus::aboutText(std::nullopt, "1.2.3"),
            "Version Information:\n\nZEVO App (not connected)\nZEVO Launcher 1.2.3");
  // An empty string is not the same as nullopt to the caller, but the text has to be.
  EXPECT_EQ(LauncherMenus::aboutText(std::string(), "1.2.3"),
            "Version Information:\n\nZEVO App (not connected)\nZEVO Launcher 1.2.3");
}

TEST(StatusMenuTree, EveryEntryInPlaceWithItsSubmenu) {
  StatusMenu m;
  // Comparing the pointers shows that the parent holds the very list that the handlers fill, and
  // not a copy of it.
  EXPECT_EQ(m.mnuSwitchOrg->submenu(), m.mnuOrgList);
  EXPECT_EQ(m.mnuPrivateText->submenu(), m.mnuUserList);
  EXPECT_EQ(m.mnuEnterZevroom->submenu(), m.mnuEnterZevroomList);
  EXPECT_EQ(m.mnuGoto->submenu(), m.mnuGotoList);
  EXPECT_EQ(m.mnuPending->submenu(), m.mnuPendingItems);
  EXPECT_EQ(m.mnuOptions->submenu(), m.mnuOptionsItems);
  EXPECT_EQ(m.dndOptionsParent->submenu(), m.mnuDNDOptions);
  std::vector<int> tags;
  for (const MenuEntryPtr& e : m.mnuDNDOptions->entries()) tags.push_back(e->tag());
  // The tags are minutes: setDND multiplies them by 60, so changing one changes how long that
  // entry lasts. The 0 belongs to the entry that runs until the restart.
  EXPECT_EQ(tags, (std::vector<int>{30, 60, 120, 0}));
  EXPECT_EQ(m.mnuOptionsItems->entries().size(), 4u);
  EXPECT_TRUE(m.mnuPendingItems->empty());
}

class LauncherMenusTest : public MenusFixture {};

TEST_F(LauncherMenusTest, InitialiseCreatesTheItemAttachesTheMenuAndShowsTheIcon) {
  menus->initialiseMenus();
  EXPECT_EQ(statusItem.creations, 1);
  EXPECT_EQ(statusItem.menu, m().menu);
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16");
}

TEST_F(LauncherMenusTest, WithoutATrayTheLauncherSaysSoAndRunsOn) {
  statusItem.trayAvailable = false;
  menus->initialiseMenus();
  EXPECT_TRUE(systemLog.contains("No system tray is available"));
  EXPECT_TRUE(systemLog.contains("an AppIndicator/StatusNotifier host"));
  EXPECT_EQ(statusItem.menu, m().menu);
  EXPECT_FALSE(systemLog.contains("A system tray is now available"));

  statusItem.trayAppears();  // a panel started after the launcher
  EXPECT_TRUE(systemLog.contains("A system tray is now available: the ZEVO status menu is shown"));
}

TEST_F(LauncherMenusTest, IconFollowsLinkAndDoNotDisturb) {
  menus->updateTrayIcon();
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16");
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb");

  // setDND is called directly here and not through choose(); the entry is unchecked, so the call
  // turns do-not-disturb on.
  menus->setDND(*m().mnuDNDRestart);
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 DND");
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (until next restart)");

  died = true;  // offline wins over do-not-disturb; the title stays as it was
  // This still switches to the thirty-minute entry and sets an end time, but updateTrayIcon takes
  // its offline branch before it reaches the title.
  menus->setDND(*m().mnuDND30);
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 offline");
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (until next restart)");
}

TEST_F(LauncherMenusTest, ToolTipSaysZEVOAndTheState) {
  menus->updateTrayIcon();
  EXPECT_EQ(statusItem.toolTipTitle, "ZEVO");
  EXPECT_EQ(statusItem.toolTip, "Linked to the ZEVO app");
  menus->setDND(*m().mnuDNDRestart);
  EXPECT_EQ(statusItem.toolTip, "Linked to the ZEVO app\nDo not disturb until next restart");
  // Until when, by the local clock: 23:50:10 and 30 minutes is 00:20 the next day,
  // and still 00:20 ten minutes later.
  clock.time.hour = 23;
  clock.time.minute = 50;
  clock.time.second = 10;
  menus->setDND(*m().mnuDND30);
  EXPECT_EQ(statusItem.toolTip, "Linked to the ZEVO app\nDo not disturb until 00:20");
  loop.advanceBy(std::chrono::minutes(10));
  clock.time.minute = 0;
  clock.time.hour = 0;
  menus->updateTrayIcon();
  EXPECT_EQ(statusItem.toolTip, "Linked to the ZEVO app\nDo not disturb until 00:20");
  EXPECT_TRUE(m().mnuDND->title().ends_with("minutes remaining)")) << "the entry keeps the time left";
  // Without a clock the tool tip gives the time left, as the entry does.
  EXPECT_EQ(LauncherMenus::dndToolTip(menus->dndTime(), loop.now(), nullptr), m().mnuDND->title());
  died = true;
  menus->updateTrayIcon();
  EXPECT_EQ(statusItem.toolTip, "Not linked to the ZEVO app");
}

TEST_F(LauncherMenusTest, CheckMarksFollowTheSettings) {
  // Two settings are on and one is off, and the second half inverts all three. A check mark tied
  // to the wrong setting or stuck at one value would show in one of the halves.
  debug = true;
  startAtLogin = true;
  menus->updateTrayIcon();
  EXPECT_TRUE(m().mnuLogDebug->checked());
  EXPECT_FALSE(m().mnuShowAllUsers->checked());
  EXPECT_TRUE(m().mnuStartWithWindows->checked());
  debug = false;
  showAllUsers = true;
  startAtLogin = false;
  menus->updateTrayIcon();
  EXPECT_FALSE(m().mnuLogDebug->checked());
  EXPECT_TRUE(m().mnuShowAllUsers->checked());
  EXPECT_FALSE(m().mnuStartWithWindows->checked());
}

TEST_F(LauncherMenusTest, EachOpeningAsksForTheThreeListsInOrder) {
  menus->initialiseMenus();
  statusItem.click();
  EXPECT_EQ(sent, (std::vector<std::string>{"#REQ|organisations", "#REQ|zevrooms", "#REQ|users"}));
  statusItem.click();
  // The second opening asks for the three lists again, although no reply to the first has come in.
  EXPECT_EQ(sent.size(), 6u);
  died = true;
  statusItem.click();
  EXPECT_EQ(sent.size(), 6u);  // nothing reaches a client that is not there
}

TEST_F(LauncherMenusTest, AboutShowsTheClientVersionOrNotConnected) {
  m().mnuAbout->choose();
  // The version is set after the menus were built and the box shown once, so the text has to be
  // put together at each choice.
  ZEVO.Version = "4.5.6";
  m().mnuAbout->choose();
  ASSERT_EQ(ui.messageBoxes.size(), 2u);
  EXPECT_EQ(ui.messageBoxes[0], "Version Information:\n\nZEVO App (not connected)\nZEVO Launcher 1.2.3");
  EXPECT_EQ(ui.messageBoxes[1], "Version Information:\n\nZEVO App 4.5.6\nZEVO Launcher 1.2.3");
}

TEST_F(LauncherMenusTest, HelpOpensTheHelpPageOnTheHelpHost) {
  // The host is changed after construction, so the address has to be formed when the entry is
  // chosen.
  settings.helpHost = "help.test.example";
  m().mnuHelp->choose();
  EXPECT_EQ(ui.openedUrls, (std::vector<std::string>{"http://help.test.example/help-frequently-asked-questions/"}));
}

TEST_F(LauncherMenusTest, ShowLogShowsTheLogWindow) {
  m().mnuShowLog->choose();
  EXPECT_EQ(ui.logWindowShows, 1);
}

TEST_F(LauncherMenusTest, DebugToggleInvertsWhatTheFileSaysAndWritesAtOnce) {
  // Memory still says false. The toggle reads true from the file first and inverts that, so debug
  // ends up false; flipping the value in memory would have given true.
  fileDebug = true;  // someone turned it on in the file since the launcher read it
  m().mnuLogDebug->choose();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(debug);
  EXPECT_FALSE(m().mnuLogDebug->checked());
  // With no value of its own in the file any more, the refresh leaves debug at false and the
  // second choice turns it on.
  fileDebug.reset();
  m().mnuLogDebug->choose();
  EXPECT_TRUE(debug);
  EXPECT_TRUE(m().mnuLogDebug->checked());
  EXPECT_EQ(saves, 2);
}

TEST_F(LauncherMenusTest, ShowAllUsersToggleWritesAtOnce) {
  m().mnuShowAllUsers->choose();
  EXPECT_TRUE(showAllUsers);
  EXPECT_TRUE(m().mnuShowAllUsers->checked());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(saves, 1);
}

TEST_F(LauncherMenusTest, DebugMenuHandlerSendsTheTitleAsOneLine) {
  // The title holds separators and a blank, which must go out unchanged and in one piece.
  MenuEntryPtr entry = m().menu->addEntry("#ZEVO|debug|a b");
  entry->setAction([this](MenuEntry& e) { menus->debugMenuHandler(e); });
  entry->choose();
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|debug|a b"}));
}

TEST_F(LauncherMenusTest, ClientGoneEmptiesTheListsAndDisablesTheirParents) {
  // The entries are switched on and two kinds of list are filled first, so that clientGone has
  // something to undo. mnuDND is enabled by the connection, mnuGoto by a user who can be gone to.
  menus->clientConnected();
  menus->ZNCommandHandler_INFO_users({"ann#Online"});
  menus->ZNCommandHandler_INFO_zevrooms({"Room"});
  EXPECT_TRUE(m().mnuDND->enabled());
  EXPECT_TRUE(m().mnuGoto->enabled());
  menus->clientGone();
  for (const MenuPtr& list : {m().mnuOrgList, m().mnuUserList, m().mnuEnterZevroomList, m().mnuGotoList})
    EXPECT_TRUE(list->empty());
  for (const MenuEntryPtr& e : {m().mnuDND, m().mnuSwitchOrg, m().mnuPrivateText, m().mnuEnterZevroom, m().mnuGoto})
    EXPECT_FALSE(e->enabled()) << e->title();
}

// The constructor binds no action to these two entries, so choosing them sends nothing.
TEST_F(LauncherMenusTest, PendingItemsStayInert) {
  m().mnuPending->choose();
  m().mnuClearPending->choose();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(m().mnuPendingItems->empty());
}

TEST_F(LauncherMenusTest, ChangesReachTheChangeListener) {
  int changes = 0;
  m().sink->listener = [&] { ++changes; };
  menus->ZNCommandHandler_INFO_users({"ann#Online"});
  // At least one notice is required and no exact number, since how many changes one message makes
  // is not part of the promise.
  EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace zevo::testing
