// Do-not-disturb on the virtual clock.
#include "menu_test_fixture.h"

namespace zevo::testing {
namespace {

using namespace std::chrono;

class DoNotDisturbTest : public MenusFixture {
 protected:
  // The order is fixed: main entry, 30, 60, 120, until restart. The expected vectors and allOff
  // rely on it.
  std::vector<bool> checks() {
    return {m().mnuDND->checked(), m().mnuDND30->checked(), m().mnuDND60->checked(), m().mnuDND120->checked(),
            m().mnuDNDRestart->checked()};
  }
  const std::vector<bool> allOff{false, false, false, false, false};
};

TEST_F(DoNotDisturbTest, ThirtyMinutesThenEndsByItself) {
  const auto start = loop.now();
  m().mnuDND30->choose();
  EXPECT_EQ(checks(), (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|setDND|True"}));
  ASSERT_TRUE(menus->dndTime());
  EXPECT_EQ(*menus->dndTime(), start + seconds(1800));
  // dndTitle counts the minute under way: 1800 / 60 + 1 = 31.
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (31 minutes remaining)");
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 DND");

  // The two steps stand on either side of the end: nothing more is sent at 29 minutes, and the
  // timer fires at exactly 30.
  loop.advanceBy(minutes(29));
  EXPECT_EQ(sent.size(), 1u);
  loop.advanceBy(minutes(1));
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|setDND|True", "#ZEVO|setDND|False"}));
  EXPECT_EQ(checks(), allOff);
  EXPECT_FALSE(menus->dndTime());
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb");
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16");
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST_F(DoNotDisturbTest, EachOpeningOfTheMenuRefreshesTheTimeLeft) {
  // No reply to the menu's requests comes back (the client does not answer, or
  // the directory cannot be reached): the opening alone brings the title up to date.
  menus->initialiseMenus();
  m().mnuDND120->choose();
  // 120 minutes left count as 121, which is 2 hours and 1 minute.
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (2 hours 1 minute remaining)");
  // 75 minutes are left now, shown as 76, or 1 hour 16 minutes; after the next hour 15 are left,
  // shown as 16.
  loop.advanceBy(minutes(45));
  statusItem.click();
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (1 hour 16 minutes remaining)");
  loop.advanceBy(minutes(60));
  statusItem.click();
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (16 minutes remaining)");
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 DND");

  // While no client is connected the entry keeps the title it had.
  died = true;
  // Five minutes are left, but the offline branch of updateTrayIcon returns before it sets a
  // title, so the text from the last opening stays.
  loop.advanceBy(minutes(10));
  statusItem.click();
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (16 minutes remaining)");
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 offline");
}

TEST_F(DoNotDisturbTest, ChoosingTheCheckedDurationAgainEndsRightAfterTheAction) {
  m().mnuDND30->choose();
  loop.advanceBy(minutes(5));
  m().mnuDND30->choose();
  EXPECT_EQ(sent.size(), 1u);  // the end runs once the action has returned
  loop.runUntilIdle();
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|setDND|True", "#ZEVO|setDND|False"}));
  EXPECT_EQ(checks(), allOff);
  // An hour goes well past the first end, which had 25 minutes left when the entry was chosen
  // again.
  loop.advanceBy(hours(1));
  EXPECT_EQ(sent.size(), 2u);  // the thirty-minute end was cancelled
}

TEST_F(DoNotDisturbTest, AnotherDurationReplacesThePendingEnd) {
  const auto start = loop.now();
  m().mnuDND30->choose();
  loop.advanceBy(minutes(10));
  m().mnuDND120->choose();
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, true, false}));
  // Ten minutes had passed and the new duration counts from the second choice: 10 + 120 = 130.
  EXPECT_EQ(*menus->dndTime(), start + minutes(130));
  EXPECT_EQ(loop.pendingTimerCount(), 1u);
  // This passes the first entry's end, 20 minutes after the second choice, so a timer left over
  // from it would have sent "False" by now.
  loop.advanceBy(minutes(119));
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|setDND|True", "#ZEVO|setDND|True"}));
  loop.advanceBy(minutes(1));
  EXPECT_EQ(sent.back(), "#ZEVO|setDND|False");
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(DoNotDisturbTest, UntilRestartSchedulesNoEnd) {
  m().mnuDNDRestart->choose();
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, false, true}));
  EXPECT_FALSE(menus->dndTime());
  // The entry's tag is 0, so setDND turns the state on without a timer or an end time.
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
  EXPECT_EQ(m().mnuDND->title(), "Do not disturb (until next restart)");
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|setDND|True"}));
}

TEST_F(DoNotDisturbTest, TheMainEntryEndsWhileOnAndDoesNothingWhileOff) {
  // While unchecked, the main entry matches neither branch of setDND, so nothing is sent.
  m().mnuDND->choose();
  loop.runUntilIdle();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(checks(), allOff);

  m().mnuDND60->choose();
  m().mnuDND->choose();
  // The check marks go at once, while the command waits for the loop.
  EXPECT_EQ(checks(), allOff);
  loop.runUntilIdle();
  EXPECT_EQ(sent, (std::vector<std::string>{"#ZEVO|setDND|True", "#ZEVO|setDND|False"}));
  EXPECT_FALSE(menus->dndTime());
  loop.advanceBy(hours(2));
  EXPECT_EQ(sent.size(), 2u);
}

// DNDFinish clears the check marks before it refreshes the icon, so a missing client changes the
// image but does not hold up the end.
TEST_F(DoNotDisturbTest, TheEndStillFiresWhileNoClientIsConnected) {
  m().mnuDND30->choose();
  died = true;
  loop.advanceBy(minutes(30));
  EXPECT_EQ(checks(), allOff);
  EXPECT_EQ(statusItem.image, "ZEVO Orvel 16 offline");
}

TEST_F(DoNotDisturbTest, ShutdownCancelsThePendingEndAndSendsNothing) {
  m().mnuDND30->choose();
  // Just the timer is cancelled: DNDFinish does not run, so no "False" goes out.
  menus->cancelPending();
  loop.advanceBy(hours(1));
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace zevo::testing
