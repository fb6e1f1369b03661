// The client's "#INFO" messages, the presence lists and their commands, and the
// organisation directory fetched from a real HTTP server on 127.0.0.1.
#include <condition_variable>

#include "menu_test_fixture.h"
#include "testing/test_http_server.h"

namespace zevo::testing {
namespace {

const char* const kDirectory =
    "<?xml version=\"1.0\"?><directory>"
    "<org name=\"Gamma &amp; Co\"><user name=\"zed\"/><user name=\"Bob\"/><user name=\"amy\"/><user/></org>"
    "<org><user name=\"nobody\"/></org>"
    "<org name=\"Gamma &amp; Co\"><user name=\"Bob\"/><other><user name=\"deep\"/></other></org>"
    "<team name=\"Beta\"><user name=\"ignored\"/></team>"
    "</directory>";

const std::string kOrgEnvelopePrefix = "<vsx version=\"1.0\"><payload><![CDATA[<vrl><organization>";
const std::string kOrgEnvelopeSuffix = "</organization></vrl>]]></payload></vsx>";

class DirectoryMenusTest : public MenusFixture {};

TEST_F(DirectoryMenusTest, VersionTakesTheSecondBlankSeparatedPiece) {
  struct Case {
    std::vector<std::string> fields;
    std::optional<std::string> version;
  } cases[] = {
      {{"ZEVO 4.5.6 build 7"}, "4.5.6"},
      {{"ZEVO 4.5.6"}, "4.5.6"},
      {{"ZEVO"}, std::nullopt},
      {{}, std::nullopt},
      {{"ZEVO  4.5.6"}, ""},  // every blank splits
  };
  for (const Case& c : cases) {
    ZEVO.Version = "old";
    menus->ZNCommandHandler_INFO_version(c.fields);
    EXPECT_EQ(ZEVO.Version, c.version) << (c.fields.empty() ? "(none)" : c.fields[0]);
  }
}

TEST_F(DirectoryMenusTest, LocationSetsHiddenOrganisationAndZevroom) {
  struct Case {
    std::vector<std::string> fields;
    bool hidden;
    std::optional<std::string> org, zevroom;
  } cases[] = {
      {{"visible", "Acme", "Lobby"}, false, "Acme", "Lobby"},
      {{"hidden", "Acme", "Lobby"}, true, "Acme", "Lobby"},
      {{"hidden", "#LoggedOut", "Lobby"}, true, std::nullopt, std::nullopt},
      {{"hidden"}, true, std::nullopt, std::nullopt},
      {{"visible", "Acme"}, false, "Acme", std::nullopt},
      {{}, false, std::nullopt, std::nullopt},  // keeps Hidden from the case before
  };
  for (const Case& c : cases) {
    ZEVO.ActiveOrg = "old";
    ZEVO.ActiveZevroom = "old";
    statusItem.images.clear();
    menus->ZNCommandHandler_INFO_currentLoc(c.fields);
    EXPECT_EQ(ZEVO.Hidden, c.hidden);
    EXPECT_EQ(ZEVO.ActiveOrg, c.org);
    EXPECT_EQ(ZEVO.ActiveZevroom, c.zevroom);
    EXPECT_EQ(statusItem.images.size(), 1u);  // the icon is refreshed
  }
}

TEST_F(DirectoryMenusTest, OrganisationsWithActiveMarkerAndMembersFromTheDirectory) {
  TestHttpServer server([](int, const std::string&) { return TestHttpServer::Reply{200, kDirectory}; });
  settings.webHost = server.host();
  menus->ZNCommandHandler_INFO_orgs({"Alpha#Active", "Beta", "Gamma & Co"});
  EXPECT_TRUE(m().mnuOrgList->empty());  // the fetch runs in the background
  ASSERT_TRUE(waitFor([&] { return m().mnuSwitchOrg->enabled(); }));

  EXPECT_EQ(server.requestLines(), (std::vector<std::string>{"GET /ext/Hn4KwPz8TqLm2VbRx6Yd.php HTTP/1.1"}));
  EXPECT_EQ(ZEVO.ActiveOrg, "Alpha");
  EXPECT_EQ(titles(m().mnuOrgList), (std::vector<std::string>{"Beta", "Gamma & Co"}));
  const MenuEntryPtr& beta = m().mnuOrgList->entries()[0];
  const MenuEntryPtr& gamma = m().mnuOrgList->entries()[1];
  EXPECT_EQ(beta->submenu(), nullptr);
  EXPECT_EQ(beta->dataValue(), "Beta");
  ASSERT_NE(gamma->submenu(), nullptr);
  EXPECT_EQ(gamma->submenu()->title(), "Gamma & Co");
  EXPECT_EQ(titles(gamma->submenu()), (std::vector<std::string>{"Bob", "amy", "zed"}));  // character codes

  gamma->submenu()->entries()[2]->choose();
  beta->choose();
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|teleport|" + kOrgEnvelopePrefix + "Gamma _ Co" + kOrgEnvelopeSuffix,
                                            "#ZEVO|teleport|" + kOrgEnvelopePrefix + "Beta" + kOrgEnvelopeSuffix}));
  EXPECT_TRUE(systemLog.contains("#ZEVO|teleport|" + kOrgEnvelopePrefix + "Beta"));
}

TEST_F(DirectoryMenusTest, OrganisationsWithoutActiveMarkerKeepActiveOrg) {
  TestHttpServer server([](int, const std::string&) { return TestHttpServer::Reply{200, "<d/>"}; });
  settings.webHost = server.host();
  ZEVO.ActiveOrg = "Kept";
  menus->ZNCommandHandler_INFO_orgs({"One", "Two"});
  ASSERT_TRUE(waitFor([&] { return m().mnuSwitchOrg->enabled(); }));
  EXPECT_EQ(ZEVO.ActiveOrg, "Kept");
  EXPECT_EQ(titles(m().mnuOrgList), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(DirectoryMenusTest, OnlyAnActiveOrganisationLeavesSwitchDisabled) {
  TestHttpServer server([](int, const std::string&) { return TestHttpServer::Reply{200, "<d/>"}; });
  settings.webHost = server.host();
  menus->ZNCommandHandler_INFO_orgs({"Solo#Active"});
  ASSERT_TRUE(waitFor([&] { return ZEVO.ActiveOrg.has_value(); }));
  EXPECT_EQ(*ZEVO.ActiveOrg, "Solo");
  EXPECT_TRUE(m().mnuOrgList->empty());
  EXPECT_FALSE(m().mnuSwitchOrg->enabled());
}

TEST_F(DirectoryMenusTest, OrganisationsWithoutFieldsClearWithoutAFetch) {
  TestHttpServer server([](int, const std::string&) { return TestHttpServer::Reply{200, "<d/>"}; });
  settings.webHost = server.host();
  ZEVO.ActiveOrg = "Old";
  menus->ZNCommandHandler_INFO_orgs({});
  EXPECT_FALSE(ZEVO.ActiveOrg);
  EXPECT_FALSE(m().mnuSwitchOrg->enabled());
  EXPECT_EQ(statusItem.images.size(), 1u);
  loop.runUntilIdle();
  EXPECT_TRUE(server.requestLines().empty());
}

TEST_F(DirectoryMenusTest, FailingDirectoryLeavesALogLineAndAnEmptyList) {
  struct Case {
    const char* name;
    int status;  // 0: nothing listens
    const char* body;
    const char* logged;
  } cases[] = {
      {"down", 0, "", "Organisation directory fetch from http://127.0.0.1:"},
      {"404", 404, "<d/>", "HTTP status 404"},
      {"not XML", 200, "<directory><org name=\"A\">", "Organisation directory is not well-formed XML"},
      {"empty", 200, "", "Organisation directory is not well-formed XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    systemLog.clear();
    std::unique_ptr<TestHttpServer> server;
    if (c.status) {
      server = std::make_unique<TestHttpServer>(
          [&c](int, const std::string&) { return TestHttpServer::Reply{c.status, c.body}; });
      settings.webHost = server->host();
    } else {
      settings.webHost = "127.0.0.1:" + std::to_string(closedLoopbackPort());
    }
    ZEVO.ActiveOrg = "Kept";
    menus->ZNCommandHandler_INFO_orgs({"A#Active", "B"});
    ASSERT_TRUE(waitFor([&] { return systemLog.contains("Organisation directory"); }));
    EXPECT_TRUE(systemLog.contains(c.logged));
    EXPECT_TRUE(m().mnuOrgList->empty());
    EXPECT_FALSE(m().mnuSwitchOrg->enabled());
    EXPECT_EQ(ZEVO.ActiveOrg, "Kept");
  }
}

TEST_F(DirectoryMenusTest, OnlyTheNewestOrganisationsMessageFillsTheList) {
  std::mutex mutex;
  std::condition_variable cv;
  bool releaseFirst = false;
  TestHttpServer server([&](int index, const std::string&) {
    if (index == 0) {  // the first message's directory comes late
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return releaseFirst; });
      return TestHttpServer::Reply{200, "<d><org name=\"Old\"><user name=\"x\"/></org></d>"};
    }
    return TestHttpServer::Reply{200, "<d><org name=\"New\"><user name=\"y\"/></org></d>"};
  });
  settings.webHost = server.host();
  debug = true;
  menus->ZNCommandHandler_INFO_orgs({"Old"});
  ASSERT_TRUE(waitFor([&] { return server.requestLines().size() == 1; }));
  menus->ZNCommandHandler_INFO_orgs({"New"});
  ASSERT_TRUE(waitFor([&] { return m().mnuSwitchOrg->enabled(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    releaseFirst = true;
  }
  cv.notify_all();
  ASSERT_TRUE(waitFor([&] { return systemLog.contains("Dropping an organisation directory"); }));
  EXPECT_EQ(titles(m().mnuOrgList), (std::vector<std::string>{"New"}));
  EXPECT_EQ(titles(m().mnuOrgList->entries()[0]->submenu()), (std::vector<std::string>{"y"}));
}

TEST_F(DirectoryMenusTest, AFetchCompletingAfterTheMenusAreGoneFindsNobody) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  TestHttpServer server([&](int, const std::string&) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return release; });
    return TestHttpServer::Reply{200, "<d/>"};
  });
  settings.webHost = server.host();
  menus->ZNCommandHandler_INFO_orgs({"A"});
  ASSERT_TRUE(waitFor([&] { return server.requestLines().size() == 1; }));
  menus.reset();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cv.notify_all();
  loop.runUntil([] { return false; }, std::chrono::milliseconds(300));  // the late result is served, harmlessly
}

TEST_F(DirectoryMenusTest, ZevroomGroupsSortedDeduplicatedEachEndingInASeparator) {
  menus->ZNCommandHandler_INFO_zevrooms({"Plain", "Lab *", "Old#Recent", "Main#Active-2", "Plain", "Attic",
                                         "Old#Recent", "Bare#Active"});
  EXPECT_EQ(titles(m().mnuEnterZevroomList),
            (std::vector<std::string>{"Bare", "Main#2", "---", "Lab *", "---", "Old", "---", "Attic", "Plain", "---"}));
  EXPECT_TRUE(m().mnuEnterZevroom->enabled());
  for (const MenuEntryPtr& e : m().mnuEnterZevroomList->entries()) EXPECT_FALSE(e->hasDataValue());

  auto choose = [&](const char* title) {
    for (const MenuEntryPtr& e : m().mnuEnterZevroomList->entries())
      if (e->title() == title) e->choose();
  };
  choose("Lab *");
  choose("Main#2");
  const std::string pre = "#ZEVO|teleport|<vsx version=\"1.0\"><payload>&lt;vrl&gt;&lt;forum&gt;";
  const std::string post = "&lt;/forum&gt;&lt;/vrl&gt;</payload></vsx>";
  EXPECT_EQ(sent, (std::vector<std::string>{pre + "Lab" + post, pre + "Main#2" + post}));
}

TEST_F(DirectoryMenusTest, ZevroomsMessageThatLeavesNothingDisablesEnter) {
  menus->ZNCommandHandler_INFO_zevrooms({"Room"});
  EXPECT_TRUE(m().mnuEnterZevroom->enabled());
  menus->ZNCommandHandler_INFO_zevrooms({});
  EXPECT_TRUE(m().mnuEnterZevroomList->empty());
  EXPECT_FALSE(m().mnuEnterZevroom->enabled());
}

TEST_F(DirectoryMenusTest, UsersInBothListsWithImagesAndEnabledStates) {
  menus->ZNCommandHandler_INFO_users(
      {"zoe#Away", "ann#In the Lobby", "bob#Busy, Idle#x", "cy#Online", "Guest & Friend"});
  struct Row {
    std::string title;
    bool enabled;
    std::string image;
    std::string data;
  };
  auto rows = [](const MenuPtr& list) {
    std::vector<Row> out;
    for (const MenuEntryPtr& e : list->entries()) out.push_back({e->title(), e->enabled(), e->imageName(), e->dataValue()});
    return out;
  };
  auto expectRows = [](const std::vector<Row>& got, const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].title, want[i].title);
      EXPECT_EQ(got[i].enabled, want[i].enabled) << want[i].title;
      EXPECT_EQ(got[i].image, want[i].image) << want[i].title;
      EXPECT_EQ(got[i].data, want[i].data) << want[i].title;
    }
  };
  expectRows(rows(m().mnuUserList), {{"zoe (Away)", true, "user idle", "zoe"},
                                     {"ann (In the Lobby)", true, "user idle", "ann"},
                                     {"bob (Busy, Idle)", true, "user idle", "bob"},
                                     {"cy (Online)", true, "", "cy"},
                                     {"Guest & Friend", false, "", "Guest & Friend"}});
  expectRows(rows(m().mnuGotoList), {{"bob (Busy, Idle)", true, "user idle", "bob"},
                                     {"cy (Online)", true, "", "cy"},
                                     {"Guest & Friend", false, "", "Guest & Friend"}});
  EXPECT_TRUE(m().mnuPrivateText->enabled());
  EXPECT_TRUE(m().mnuGoto->enabled());

  m().mnuUserList->entries()[0]->choose();
  m().mnuGotoList->entries()[1]->choose();
  m().mnuGotoList->entries()[2]->choose();  // disabled: nothing
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|chat|zoe", "#ZEVO|goto|cy"}));
}

TEST_F(DirectoryMenusTest, UsersWithoutFieldsEmptyBothLists) {
  menus->ZNCommandHandler_INFO_users({"cy#Online"});
  menus->ZNCommandHandler_INFO_users({});
  EXPECT_TRUE(m().mnuUserList->empty());
  EXPECT_TRUE(m().mnuGotoList->empty());
  EXPECT_FALSE(m().mnuPrivateText->enabled());
  EXPECT_FALSE(m().mnuGoto->enabled());
}

TEST_F(DirectoryMenusTest, OnlyAwayUsersLeaveGotoDisabled) {
  menus->ZNCommandHandler_INFO_users({"zoe#Away"});
  EXPECT_TRUE(m().mnuPrivateText->enabled());
  EXPECT_FALSE(m().mnuGoto->enabled());
}

}  // namespace
}  // namespace zevo::testing
