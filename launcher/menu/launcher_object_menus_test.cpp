// The launcher object with its status menu, linked to a client over a real loopback
// connection: the client's lines reach the menu, the menu's commands reach the client.
#include "launcher/link/link_test_support.h"
#include "launcher/menu/launcher_menus.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/fake_http_client.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_file_system.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/update/null_update_check.h"
#include "launcher/zevo_launcher.h"

namespace zevo::testing {
namespace {

// Runs a whole launcher object against recording fakes, with a test client linked over a loopback
// socket. The constructor builds the log and the launcher, then sets up the menu and opens the
// socket, so a test begins unlinked and calls connect() when it needs a client. From there it
// sends client lines or chooses menu entries, and checks the entries, the status image, the fakes
// or the bytes the client receives. Replies that go through the run loop need the loop to be
// served before they can be checked.
class LauncherObjectMenus : public ::testing::Test {
 protected:
  LauncherObjectMenus() {
    log = std::make_unique<ZNLog>(ui, syslog, clock, files, "/zevo.log", ZNLog::Hooks{[] { return false; }});
    Settings settings = Settings::defaults();
    // Port 0 lets the system pick a free port, which connect() then reads back through
    // boundPort().
    settings.linkPort = 0;
    launcher = std::make_unique<ZEVOLauncher>(
        LauncherPlatform{loop, ui, defaults, files, processes, http, statusItem, orientationWindow}, *log, settings,
        std::vector<std::string>{"/x/ZEVOLauncher"},
        [](ZEVOLauncher&) { return std::make_unique<NullUpdateCheck>(); });
    launcher->menus().initialiseMenus();
    launcher->link().startSocket();
  }
  // The launcher was given a reference to the log, so it has to go first.
  ~LauncherObjectMenus() override {
    launcher.reset();
    log.reset();
  }
  std::unique_ptr<TestClient> connect() {
    auto c = std::make_unique<TestClient>(loop, launcher->link().boundPort());
    c->send("ZEVO-CLIENT-HELLO\r");
    // Reading the greeting and the first two requests here takes them off the stream, so a test's
    // next read starts at the bytes its own actions caused.
    std::string expected = "ZEVO-LAUNCHER\r#REQ|version\r\n#REQ|location\r\n";
    EXPECT_EQ(c->read(expected.size()), expected);
    return c;
  }
  StatusMenu& m() { return launcher->menus().entries(); }

  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui;
  FixedClock clock;
  MemoryFileSystem files;
  FakeClientProcesses processes;
  FakeHttpClient http;
  RecordingOrientationWindow orientationWindow;
  LinesLog syslog;
  MemoryUserDefaults defaults;
  RecordingStatusItem statusItem;
  std::unique_ptr<ZNLog> log;
  std::unique_ptr<ZEVOLauncher> launcher;
};

TEST_F(LauncherObjectMenus, LinkStateShowsInIconAndEntries) {
  // No client has linked yet, so this is the look that initialiseMenus alone gives.
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 offline");
  EXPECT_FALSE(m().mnuDND->enabled());
  auto client = connect();
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16");
  EXPECT_TRUE(m().mnuDND->enabled());

  // Three commands in one write, each ended by a carriage return, so the launcher has to split
  // them. Both users are listed, but bob is away and so left out of the goto list, which gives
  // counts of 2 and 1.
  client->send("#INFO|users|ann#Online|bob#Away\r#INFO|zevrooms|Lobby\r#INFO|version|ZEVO 4.5.6\r");
  EXPECT_EQ(m().mnuUserList->itemCount(), 2u);
  EXPECT_EQ(m().mnuGotoList->itemCount(), 1u);
  EXPECT_EQ(launcher->ZEVO().Version, "4.5.6");

  client->close();
  client->pump();
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 offline");
  EXPECT_TRUE(m().mnuUserList->empty());
  EXPECT_TRUE(m().mnuEnterZevroomList->empty());
  EXPECT_FALSE(m().mnuPrivateText->enabled());
  EXPECT_FALSE(m().mnuDND->enabled());
}

TEST_F(LauncherObjectMenus, ADirectoryReplyAfterTheClientWentAwayFillsNothing) {
  auto client = connect();
  client->send("#INFO|orgs|Alpha#Active|Beta\r");
  ASSERT_EQ(http.requests.size(), 1u);
  client->close();
  client->pump();
  // Makes sure the launcher has noticed the closed link before the reply arrives; otherwise the
  // checks below would not be testing a late reply.
  ASSERT_TRUE(launcher->link().ZEVODied());

  http.respond(0, FakeHttpClient::ok("<d><org name=\"Beta\"><user name=\"bo\"/></org></d>"));
  // The parsed directory is posted to the loop, so it reaches the menu only when the loop runs.
  loop.runUntilIdle();
  EXPECT_TRUE(m().mnuOrgList->empty());
  EXPECT_FALSE(m().mnuSwitchOrg->enabled());
  EXPECT_FALSE(launcher->ZEVO().ActiveOrg);

  // A client that links again gets its own fetch, which fills the list.
  client = connect();
  client->send("#INFO|orgs|Alpha#Active|Beta\r");
  ASSERT_EQ(http.requests.size(), 2u);
  // An empty directory is still a successful reply. The list gets its one entry from the names in
  // the client's line, with Alpha, marked active, going to ActiveOrg.
  http.respond(1, FakeHttpClient::ok("<d/>"));
  loop.runUntilIdle();
  EXPECT_EQ(m().mnuOrgList->itemCount(), 1u);
  EXPECT_TRUE(m().mnuSwitchOrg->enabled());
  EXPECT_EQ(launcher->ZEVO().ActiveOrg, "Alpha");
}

TEST_F(LauncherObjectMenus, TheAboutBoxShowsTheLaunchersShortVersion) {
  // The two version strings differ, so the expected text shows which key was read.
  processes.infoStrings[{*processes.launcherBundle, "CFBundleVersion"}] = "1100";
  processes.infoStrings[{*processes.launcherBundle, "CFBundleShortVersionString"}] = "1.1.0";
  m().mnuAbout->choose();
  auto client = connect();
  // The box shows 4.5.6 for this line: the leading word and the bracketed part are dropped.
  client->send("#INFO|version|ZEVO 4.5.6 (b)\r");
  m().mnuAbout->choose();
  EXPECT_EQ(ui.messageBoxes, (std::vector<std::string>{
                                 "Version Information:\n\nZEVO App (not connected)\nZEVO Launcher 1.1.0",
                                 "Version Information:\n\nZEVO App 4.5.6\nZEVO Launcher 1.1.0"}));
}

TEST_F(LauncherObjectMenus, MenuCommandsReachTheClientByteForByte) {
  auto client = connect();
  client->send("#INFO|users|ann & co#Online\r");
  statusItem.click();
  m().mnuGotoList->entries()[0]->choose();
  m().mnuDND30->choose();
  launcher->client().gotoOrientation();
  // Lines to the client end in a carriage return and a line feed, and the ampersand in the user's
  // name arrives unescaped. The first three requests come from the click that opens the menu.
  std::string expected =
      "#REQ|organisations\r\n#REQ|zevrooms\r\n#REQ|users\r\n"
      "#ZEVO|goto|ann & co\r\n"
      "#ZEVO|setDND|True\r\n"
      "#ZEVO|teleport|<vsx version=\"1.0\"><payload><![CDATA[<vrl><forum>ZEVO_Orientation</forum></vrl>]]>"
      "</payload></vsx>\r\n";
  EXPECT_EQ(client->read(expected.size()), expected);
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 DND");
}

TEST_F(LauncherObjectMenus, ShutdownCancelsTheEndOfDoNotDisturb) {
  m().mnuDNDRestart->choose();
  m().mnuDND60->choose();
  EXPECT_EQ(loop.pendingTimerCount() > 0, true);
  // The test does not run the loop between the two counts, so the drop comes from shutdown and not
  // from a timer that fired.
  std::size_t before = loop.pendingTimerCount();
  launcher->shutdown();
  EXPECT_LT(loop.pendingTimerCount(), before);
}

TEST_F(LauncherObjectMenus, StartAtLoginCheckMarkFollowsTheLoginItem) {
  // Choosing the entry twice covers both directions, and each time the fake's login item is
  // checked along with the mark.
  m().mnuStartWithWindows->choose();
  EXPECT_TRUE(processes.loginItem);
  EXPECT_TRUE(m().mnuStartWithWindows->checked());
  m().mnuStartWithWindows->choose();
  EXPECT_FALSE(processes.loginItem);
  EXPECT_FALSE(m().mnuStartWithWindows->checked());
}

TEST_F(LauncherObjectMenus, EntriesOfTheOtherPartsReachThem) {
  m().mnuOpenZEVO->choose();  // not running, certified (no configuration): started
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], std::vector<std::string>{"-start"});
  m().mnuShowLog->choose();
  EXPECT_EQ(ui.logWindowShows, 1);
  // choose() runs the action before it returns, so the answer must be waiting beforehand.
  ui.confirmAnswers = {true};
  m().mnuExit->choose();
  EXPECT_EQ(ui.quitRequests, 1);
  EXPECT_FALSE(processes.running);
}

}  // namespace
}  // namespace zevo::testing
