// The client's "#INFO" messages, the presence lists and their commands, and the
// organisation directory: on the fake HTTP client, and over libcurl from a real
// HTTP server on 127.0.0.1.
#include "launcher/platform/curl_http_client.h"
#include "menu_test_fixture.h"
#include "testing/loopback_socket.h"
#include "testing/test_http_server.h"

namespace zevo::testing {
namespace {

// The document packs the awkward cases together: an escaped ampersand, one organisation named
// twice, a user and an organisation without a name, a user nested in another element, and a team
// that is not an org. The tests that serve it expect "Gamma & Co" to hold Bob, amy and zed: the
// second Bob is merged, and the nested "deep" stays out.
const char* const kDirectory =
    "<?xml version=\"1.0\"?><directory>"
    "<org name=\"Gamma &amp; Co\"><user name=\"zed\"/><user name=\"Bob\"/><user name=\"amy\"/><user/></org>"
    "<org><user name=\"nobody\"/></org>"
    "<org name=\"Gamma &amp; Co\"><user name=\"Bob\"/><other><user name=\"deep\"/></other></org>"
    "<team name=\"Beta\"><user name=\"ignored\"/></team>"
    "</directory>";

// An expected organisation name goes between these two halves. The inner markup sits in a CDATA
// section, so its angle brackets stay raw, unlike the zevroom payload further down, which escapes
// them.
const std::string kOrgEnvelopePrefix = "<vsx version=\"1.0\"><payload><![CDATA[<vrl><organization>";
const std::string kOrgEnvelopeSuffix = "</organization></vrl>]]></payload></vsx>";

class DirectoryMenusTest : public MenusFixture {};

TEST_F(DirectoryMenusTest, VersionTakesTheSecondBlankSeparatedPiece) {
  // Splitting "ZEVO  4.5.6" at both of its blanks gives "ZEVO", "" and "4.5.6", so the second
  // piece is the empty string. That differs from having no second piece, where the version becomes
  // nullopt.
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
    // Seeding a stale value in each round makes a handler that leaves Version untouched fail, also
    // in the cases that expect nullopt.
    ZEVO.Version = "old";
    menus->ZNCommandHandler_INFO_version(c.fields);
    EXPECT_EQ(ZEVO.Version, c.version) << (c.fields.empty() ? "(none)" : c.fields[0]);
  }
}

TEST_F(DirectoryMenusTest, LocationSetsHiddenOrganisationAndZevroom) {
  // The cases share one fixture and Hidden is not reset between them, so their order matters: a
  // case put before the last one must end with Hidden false. "#LoggedOut" in the organisation's
  // place clears the zevroom as well, although "Lobby" came with it.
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
    // The recorded images pile up otherwise, and the count below is meant for one message.
    statusItem.images.clear();
    menus->ZNCommandHandler_INFO_currentLoc(c.fields);
    EXPECT_EQ(ZEVO.Hidden, c.hidden);
    EXPECT_EQ(ZEVO.ActiveOrg, c.org);
    EXPECT_EQ(ZEVO.ActiveZevroom, c.zevroom);
    EXPECT_EQ(statusItem.images.size(), 1u);  // the icon is refreshed
  }
}

TEST_F(DirectoryMenusTest, OrganisationsWithActiveMarkerAndMembersFromTheDirectory) {
  // The host carries its port, and the expected URL takes over both unchanged.
  settings.webHost = "dir.example:8080";
  menus->ZNCommandHandler_INFO_orgs({"Alpha#Active", "Beta", "Gamma & Co"});
  EXPECT_TRUE(m().mnuOrgList->empty());  // the fetch runs in the background
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, "http://dir.example:8080/ext/Hn4KwPz8TqLm2VbRx6Yd.php");
  EXPECT_EQ(http.requests[0].timeout, std::chrono::seconds(30));
  // The answer is given to the recorded request first and the loop is run afterwards; the list is
  // checked once the loop has handled the result.
  http.respond(0, FakeHttpClient::ok(kDirectory));
  loop.runUntilIdle();

  EXPECT_TRUE(m().mnuSwitchOrg->enabled());
  EXPECT_EQ(ZEVO.ActiveOrg, "Alpha");
  // "Alpha" carries the marker, so it becomes ActiveOrg and is left out of the list; that makes
  // "Beta" entry 0 and "Gamma & Co" entry 1.
  EXPECT_EQ(titles(m().mnuOrgList), (std::vector<std::string>{"Beta", "Gamma & Co"}));
  const MenuEntryPtr& beta = m().mnuOrgList->entries()[0];
  const MenuEntryPtr& gamma = m().mnuOrgList->entries()[1];
  // "Beta" occurs in the directory just as a team, so it gets no members and no submenu.
  EXPECT_EQ(beta->submenu(), nullptr);
  EXPECT_EQ(beta->dataValue(), "Beta");
  ASSERT_NE(gamma->submenu(), nullptr);
  EXPECT_EQ(gamma->submenu()->title(), "Gamma & Co");
  // An upper-case "B" (66) sorts before a lower-case "a" (97), so a comparison that ignores case
  // would put "amy" first and fail here.
  EXPECT_EQ(titles(gamma->submenu()), (std::vector<std::string>{"Bob", "amy", "zed"}));  // character codes

  // Entry 2 is the member "zed", yet choosing it teleports to the organisation it is listed under.
  // The ampersand goes out as an underscore: "Gamma & Co" becomes "Gamma _ Co".
  gamma->submenu()->entries()[2]->choose();
  beta->choose();
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|teleport|" + kOrgEnvelopePrefix + "Gamma _ Co" + kOrgEnvelopeSuffix,
                                            "#ZEVO|teleport|" + kOrgEnvelopePrefix + "Beta" + kOrgEnvelopeSuffix}));
  EXPECT_TRUE(systemLog.contains("#ZEVO|teleport|" + kOrgEnvelopePrefix + "Beta"));
}

// A message that has names but no marker leaves ActiveOrg alone, whereas a message without fields
// clears it.
TEST_F(DirectoryMenusTest, OrganisationsWithoutActiveMarkerKeepActiveOrg) {
  ZEVO.ActiveOrg = "Kept";
  menus->ZNCommandHandler_INFO_orgs({"One", "Two"});
  // A well-formed directory without organisations counts as a success: the names from the message
  // are listed, just without members. The root's name "d" is accepted as well.
  http.respond(0, FakeHttpClient::ok("<d/>"));
  loop.runUntilIdle();
  EXPECT_TRUE(m().mnuSwitchOrg->enabled());
  EXPECT_EQ(ZEVO.ActiveOrg, "Kept");
  EXPECT_EQ(titles(m().mnuOrgList), (std::vector<std::string>{"One", "Two"}));
}

// The active organisation is left out of the list, so nothing remains to switch to and the parent
// entry stays disabled even though the fetch succeeded.
TEST_F(DirectoryMenusTest, OnlyAnActiveOrganisationLeavesSwitchDisabled) {
  menus->ZNCommandHandler_INFO_orgs({"Solo#Active"});
  http.respond(0, FakeHttpClient::ok("<d/>"));
  loop.runUntilIdle();
  EXPECT_EQ(ZEVO.ActiveOrg, "Solo");
  EXPECT_TRUE(m().mnuOrgList->empty());
  EXPECT_FALSE(m().mnuSwitchOrg->enabled());
}

TEST_F(DirectoryMenusTest, OrganisationsWithoutFieldsClearWithoutAFetch) {
  ZEVO.ActiveOrg = "Old";
  menus->ZNCommandHandler_INFO_orgs({});
  // An optional tests false when it holds no value, so this asks for a cleared organisation and
  // not for an empty name.
  EXPECT_FALSE(ZEVO.ActiveOrg);
  EXPECT_FALSE(m().mnuSwitchOrg->enabled());
  EXPECT_EQ(statusItem.images.size(), 1u);
  EXPECT_TRUE(http.requests.empty());
}

TEST_F(DirectoryMenusTest, FailingDirectoryLeavesALogLineAndAnEmptyList) {
  struct Case {
    const char* name;
    HttpResponse response;
    // A part of the expected log line is enough, so a case can name just the text that sets it
    // apart.
    const char* logged;
  } cases[] = {
      {"transfer failed", FakeHttpClient::failure("HTTP status 503", 503),
       "Organisation directory fetch from http://www.zevo.example/ext/Hn4KwPz8TqLm2VbRx6Yd.php failed: HTTP status 503"},
      {"not XML", FakeHttpClient::ok("<directory><org name=\"A\">"), "Organisation directory is not well-formed XML"},
      {"two roots", FakeHttpClient::ok("<a/><b/>"), "more than one root element"},
      {"empty", FakeHttpClient::ok(""), "Organisation directory is not well-formed XML"},
  };
  // The fake client keeps its requests across the cases, so the index has to move on with each of
  // them to answer that case's own fetch.
  std::size_t request = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases expect the same text, so a line left from an earlier one could satisfy a later
    // check.
    systemLog.clear();
    ZEVO.ActiveOrg = "Kept";
    // A successful fetch would make "A" the active organisation and list "B". After a failed one
    // "Kept" must survive and the list stay empty, so the message is not applied in part.
    menus->ZNCommandHandler_INFO_orgs({"A#Active", "B"});
    http.respond(request++, c.response);
    loop.runUntilIdle();
    EXPECT_TRUE(systemLog.contains(c.logged));
    EXPECT_TRUE(m().mnuOrgList->empty());
    EXPECT_FALSE(m().mnuSwitchOrg->enabled());
    EXPECT_EQ(ZEVO.ActiveOrg, "Kept");
  }
}

TEST_F(DirectoryMenusTest, OnlyTheNewestOrganisationsMessageFillsTheList) {
  debug = true;
  menus->ZNCommandHandler_INFO_orgs({"Old"});
  menus->ZNCommandHandler_INFO_orgs({"New"});
  ASSERT_EQ(http.requests.size(), 2u);
  // The answers are given in reverse order: request 1 belongs to the "New" message and is served
  // first. The late answer brings another organisation and another member, so overwriting either
  // the list or the submenu would show.
  http.respond(1, FakeHttpClient::ok("<d><org name=\"New\"><user name=\"y\"/></org></d>"));
  loop.runUntilIdle();
  EXPECT_TRUE(m().mnuSwitchOrg->enabled());
  http.respond(0, FakeHttpClient::ok("<d><org name=\"Old\"><user name=\"x\"/></org></d>"));  // the first comes late
  loop.runUntilIdle();
  EXPECT_TRUE(systemLog.contains("Dropping an organisation directory"));
  EXPECT_EQ(titles(m().mnuOrgList), (std::vector<std::string>{"New"}));
  EXPECT_EQ(titles(m().mnuOrgList->entries()[0]->submenu()), (std::vector<std::string>{"y"}));
}

TEST_F(DirectoryMenusTest, AFetchCompletingAfterTheMenusAreGoneFindsNobody) {
  menus->ZNCommandHandler_INFO_orgs({"A"});
  // The destructor nulls the pointer inside the shared self_ while request 0 is still open, so its
  // completion has to notice that before it touches the menus.
  menus.reset();
  http.respond(0, FakeHttpClient::ok("<d/>"));
  loop.runUntilIdle();  // the late result is served, harmlessly
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

// The same road over libcurl and a real HTTP server on 127.0.0.1.
class RealDirectoryMenusTest : public DirectoryMenusTest {
 protected:
  // During the base class's constructor a virtual call does not reach this override, and curl is
  // not constructed yet, so the fixture can ask for the client only after that.
  HttpClient& httpClient() override { return curl; }
  CurlHttpClient curl;  // destroyed (its transfers ended) before the loop it posts to
};

TEST_F(RealDirectoryMenusTest, TheDirectoryIsFetchedOverHttp) {
  // The server gives the same reply whatever is asked for, so the path is checked separately
  // through requestLines().
  TestHttpServer server([](int, const std::string&) { return TestHttpServer::Reply{200, kDirectory}; });
  settings.webHost = server.host();
  menus->ZNCommandHandler_INFO_orgs({"Alpha#Active", "Beta", "Gamma & Co"});
  // A real transfer takes its own time, so the test waits for a visible result instead of draining
  // the loop once. The assertion also stops the test before entries()[1] could index a list that
  // was not filled.
  ASSERT_TRUE(waitFor([&] { return m().mnuSwitchOrg->enabled(); }));
  EXPECT_EQ(server.requestLines(), (std::vector<std::string>{"GET /ext/Hn4KwPz8TqLm2VbRx6Yd.php HTTP/1.1"}));
  EXPECT_EQ(ZEVO.ActiveOrg, "Alpha");
  EXPECT_EQ(titles(m().mnuOrgList->entries()[1]->submenu()), (std::vector<std::string>{"Bob", "amy", "zed"}));
}

TEST_F(RealDirectoryMenusTest, ADirectoryThatIsDownOrMissingLeavesALogLine) {
  struct Case {
    const char* name;
    int status;  // 0: nothing listens
    const char* logged;
  } cases[] = {
      {"down", 0, "Organisation directory fetch from http://127.0.0.1:"},
      {"404", 404, "HTTP status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    systemLog.clear();
    // Declared inside the loop, the server ends with its round and so before the case that its
    // reply function holds by reference.
    std::unique_ptr<TestHttpServer> server;
    if (c.status) {
      server = std::make_unique<TestHttpServer>(
          [&c](int, const std::string&) { return TestHttpServer::Reply{c.status, "<d/>"}; });
      settings.webHost = server->host();
    } else {
      settings.webHost = "127.0.0.1:" + std::to_string(closedLoopbackPort());
    }
    menus->ZNCommandHandler_INFO_orgs({"A#Active", "B"});
    // Both cases log this common beginning, so it serves as the signal that the fetch has ended;
    // the next check looks for the part that belongs to the case.
    ASSERT_TRUE(waitFor([&] { return systemLog.contains("Organisation directory"); }));
    EXPECT_TRUE(systemLog.contains(c.logged));
    EXPECT_TRUE(m().mnuOrgList->empty());
  }
}

TEST_F(DirectoryMenusTest, ZevroomGroupsSortedDeduplicatedEachEndingInASeparator) {
  // Four groups are expected in this order: active, starred, recent, then the rest, with names
  // sorted inside a group. The repeated "Plain" and "Old#Recent" appear once. The markers go, but
  // the number stays: "Main#Active-2" becomes "Main#2".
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
  // These entries carry no data value, so the title is what tells the destination: "Lab *" is sent
  // as "Lab", while "Main#2" keeps its number.
  choose("Lab *");
  choose("Main#2");
  // The inner markup is escaped here instead of wrapped in CDATA.
  const std::string pre = "#ZEVO|teleport|<vsx version=\"1.0\"><payload>&lt;vrl&gt;&lt;forum&gt;";
  const std::string post = "&lt;/forum&gt;&lt;/vrl&gt;</payload></vsx>";
  EXPECT_EQ(sent, (std::vector<std::string>{pre + "Lab" + post, pre + "Main#2" + post}));
}

TEST_F(DirectoryMenusTest, ZevroomsMessageThatLeavesNothingDisablesEnter) {
  // The list is filled first so that the empty message has to switch something off.
  menus->ZNCommandHandler_INFO_zevrooms({"Room"});
  EXPECT_TRUE(m().mnuEnterZevroom->enabled());
  menus->ZNCommandHandler_INFO_zevrooms({});
  EXPECT_TRUE(m().mnuEnterZevroomList->empty());
  EXPECT_FALSE(m().mnuEnterZevroom->enabled());
}

TEST_F(DirectoryMenusTest, UsersInBothListsWithImagesAndEnabledStates) {
  // A field is a name and a state joined by "#". A third piece is dropped ("bob#Busy, Idle#x"
  // shows "Busy, Idle"), and a field without a state gives a disabled entry.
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
    // A failed assertion in a lambda leaves just the lambda, but that is enough to keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].title, want[i].title);
      EXPECT_EQ(got[i].enabled, want[i].enabled) << want[i].title;
      EXPECT_EQ(got[i].image, want[i].image) << want[i].title;
      EXPECT_EQ(got[i].data, want[i].data) << want[i].title;
    }
  };
  // The order of the message is kept, not sorted. The title shows the state, while the data value
  // holds the bare name.
  expectRows(rows(m().mnuUserList), {{"zoe (Away)", true, "user idle", "zoe"},
                                     {"ann (In the Lobby)", true, "user idle", "ann"},
                                     {"bob (Busy, Idle)", true, "user idle", "bob"},
                                     {"cy (Online)", true, "", "cy"},
                                     {"Guest & Friend", false, "", "Guest & Friend"}});
  // "zoe" (Away) and "ann" (In the Lobby) can be texted but not gone to, so they are missing here
  // and "cy" moves up to entry 1.
  expectRows(rows(m().mnuGotoList), {{"bob (Busy, Idle)", true, "user idle", "bob"},
                                     {"cy (Online)", true, "", "cy"},
                                     {"Guest & Friend", false, "", "Guest & Friend"}});
  EXPECT_TRUE(m().mnuPrivateText->enabled());
  EXPECT_TRUE(m().mnuGoto->enabled());

  m().mnuUserList->entries()[0]->choose();
  m().mnuGotoList->entries()[1]->choose();
  m().mnuGotoList->entries()[2]->choose();  // disabled: nothing
  // The commands carry the data value: "zoe", not "zoe (Away)".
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
