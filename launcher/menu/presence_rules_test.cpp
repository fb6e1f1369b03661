/*
 * Checks the text rules behind the presence menus by feeding literal fields, titles and XML
 * replies to the functions and comparing the whole result. The marker and user cases sit in
 * tables, and each failure prints its input, so a new rule needs only a new row. The later tests
 * cover the teleport envelopes and the organisation directory, whose parser returns either a
 * directory or an error text. No test shares state with another.
 */
#include "launcher/menu/presence_rules.h"

#include <gtest/gtest.h>

#include "launcher/menu/org_directory.h"

namespace zevo {
namespace {

// The rows fix the precedence of markers as well as the titles. In "Main#Active-3#Recent" only
// "Active-3" lies between the first two "#", so its second piece gives "Main#3" and the later
// marker is ignored. "Main#Active-" has a "-" with an empty piece after it, so the "#" stays.
TEST(ZevroomMarkers, GroupAndTitle) {
  struct Case {
    const char* field;
    ZevroomGroup group;
    const char* title;
  } cases[] = {
      {"Main#Active-3", ZevroomGroup::Active, "Main#3"},
      {"Main#Active-3-9", ZevroomGroup::Active, "Main#3"},
      {"Main#Active-3#Recent", ZevroomGroup::Active, "Main#3"},
      {"Main#Active", ZevroomGroup::Active, "Main"},         // no "-": the plain name
      {"Main#Active-", ZevroomGroup::Active, "Main#"},
      {"Star *#Active-1", ZevroomGroup::Active, "Star *#1"},  // "#Active" is tested first
      {"Lab *", ZevroomGroup::Starred, "Lab *"},
      {"Lab * old#Recent", ZevroomGroup::Starred, "Lab * old#Recent"},
      {"Old#Recent", ZevroomGroup::Recent, "Old"},
      {"Plain", ZevroomGroup::Other, "Plain"},
      {"Odd#Thing", ZevroomGroup::Other, "Odd#Thing"},
  };
  for (const Case& c : cases) {
    ZevroomListing l = classifyZevroom(c.field);
    EXPECT_EQ(l.group, c.group) << c.field;
    EXPECT_EQ(l.title, c.title) << c.field;
  }
}

TEST(ZevroomMarkers, TeleportDropsOnlyAFinalOnlyStar) {
  EXPECT_EQ(zevroomFromTitle("Lab *"), "Lab");
  EXPECT_EQ(zevroomFromTitle("A * B *"), "A * B *");  // the first " *" is not at the end
  EXPECT_EQ(zevroomFromTitle("Lab"), "Lab");
  EXPECT_EQ(zevroomFromTitle(" *"), "");
}

// Idle and absence from the Go To list are separate results: "Away" and "In the Lobby" give both,
// while "Busy, Idle" is idle yet stays listed. An empty status still enables the entry and shows
// "()"; only a field without "#" is disabled.
TEST(UserRules, SuffixIdleAndLists) {
  struct Case {
    const char* field;
    const char* title;
    bool enabled, idle, inGoto;
  } cases[] = {
      {"ann#Online", "ann (Online)", true, false, true},
      {"ann#Away", "ann (Away)", true, true, false},
      {"ann#In the Lobby", "ann (In the Lobby)", true, true, false},
      {"ann#Busy, Idle", "ann (Busy, Idle)", true, true, true},
      {"ann#Online#extra", "ann (Online)", true, false, true},
      {"ann#", "ann ()", true, false, true},
      {"ann", "ann", false, false, true},
      {"#Away", " (Away)", true, true, false},
  };
  for (const Case& c : cases) {
    UserListing u = classifyUser(c.field);
    EXPECT_EQ(u.title(), c.title) << c.field;
    EXPECT_EQ(u.enabled, c.enabled) << c.field;
    EXPECT_EQ(u.idle, c.idle) << c.field;
    EXPECT_EQ(u.inGotoList, c.inGoto) << c.field;
  }
}

// The two envelopes differ in form: the organisation sits in CDATA, the zevroom between escaped
// tags.
TEST(Envelopes, ByteExact) {
  EXPECT_EQ(organisationEnvelope("A&B & C"),
            "<vsx version=\"1.0\"><payload><![CDATA[<vrl><organization>A_B _ C</organization></vrl>]]></payload></vsx>");
  EXPECT_EQ(zevroomEnvelope("R&D #2"),
            "<vsx version=\"1.0\"><payload>&lt;vrl&gt;&lt;forum&gt;R&D #2&lt;/forum&gt;&lt;/vrl&gt;</payload></vsx>");
}

// The two "A" elements merge into one entry, with the repeated "b" dropped and the names in sorted
// order. The unnamed org, the user inside group and the org inside wrap are left out, while an org
// without users keeps an empty entry.
TEST(OrgDirectoryParse, DirectChildrenNamedOrgAndUserOnly) {
  OrgDirectoryResult r = parseOrgDirectory(
      "<anything><org name=\"A\"><user name=\"b\"/><user name=\"a\"/><user name=\"b\"/><group><user name=\"x\"/>"
      "</group></org><org name=\"A\"><user name=\"c\"/></org><org><user name=\"y\"/></org>"
      "<wrap><org name=\"Hidden\"><user name=\"z\"/></org></wrap><org name=\"Empty\"/></anything>");
  ASSERT_TRUE(r.directory) << r.error;
  OrgDirectory want{{"A", {"a", "b", "c"}}, {"Empty", {}}};
  EXPECT_EQ(*r.directory, want);
}

// An empty body and a second root element count as malformed too.
TEST(OrgDirectoryParse, MalformedRepliesAreErrors) {
  for (const char* body : {"", "not xml", "<a><b></a>", "<a/><b/>"}) {
    OrgDirectoryResult r = parseOrgDirectory(body);
    EXPECT_FALSE(r.directory) << body;
    EXPECT_NE(r.error.find("not well-formed XML"), std::string::npos) << body;
  }
}

TEST(OrgDirectoryUrl, PlainHttpOnTheWebHost) {
  EXPECT_EQ(orgDirectoryUrl("www.zevo.example"), "http://www.zevo.example/ext/Hn4KwPz8TqLm2VbRx6Yd.php");
}

}  // namespace
}  // namespace zevo
