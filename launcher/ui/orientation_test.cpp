/*
 * Drives ZOrientation through a recording window and log. The fixture's hooks append a name to
 * `calls`, and `died` sets the link state that the next show() will see. Tests press the window's
 * buttons instead of calling the click methods, so the connection made in the constructor is
 * exercised as well.
 */
#include "launcher/ui/orientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/ui/testing/recording_log.h"

namespace zevo {
namespace {

using testing::RecordingLog;
using testing::RecordingOrientationWindow;

class OrientationTest : public ::testing::Test {
 protected:
  OrientationTest()
      : prompt(window, log, {[this] { return died; }, [this] { calls.push_back("start into orientation"); },
                        [this] { calls.push_back("gotoOrientation"); }, [this] { calls.push_back("takeTheRisk"); }}) {}

  RecordingOrientationWindow window;
  RecordingLog log;
  bool died = true;
  std::vector<std::string> calls;
  // Declared last so that it is built after the window and log it refers to and destroyed before
  // them; its destructor still calls the window.
  ZOrientation prompt;
};

TEST_F(OrientationTest, NoClientWelcomesAndGoLaterStartsNothing) {
  prompt.show();
  EXPECT_EQ(window.shows, 1);
  EXPECT_EQ(window.content.title, "Welcome to ZEVO!");
  EXPECT_EQ(window.content.message, ZOrientation::kTextA);
  EXPECT_EQ(window.content.pictureName, "ZO1");
  EXPECT_EQ(window.content.leftButton, "Go to Orientation");
  EXPECT_EQ(window.content.rightButton, "Go later");
  window.right();
  // Going later must leave no trace among the hooks, only a hidden window.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(window.hides, 1);
}

TEST_F(OrientationTest, NoClientLeftButtonStartsIntoOrientation) {
  prompt.show();
  window.left();
  EXPECT_EQ(calls, (std::vector<std::string>{"start into orientation"}));
  EXPECT_EQ(window.hides, 1);
}

TEST_F(OrientationTest, ConnectedReminderAndItsTwoButtons) {
  died = false;
  prompt.show();
  EXPECT_EQ(window.content.title, "Don't forget about Orientation!");
  EXPECT_EQ(window.content.pictureName, "ZO2");
  EXPECT_EQ(window.content.leftButton, "Complete Orientation");
  EXPECT_EQ(window.content.rightButton, "Take the Risk");
  // The text uses the typographic apostrophe U+2019, so a plain one would not match.
  EXPECT_NE(window.content.message.find("aren\u2019t comfortable"), std::string::npos);
  window.left();
  // The recording window still delivers a press after being hidden, so both buttons can be tried
  // from one show(); each press hides it, which gives the 2 below.
  window.right();
  EXPECT_EQ(calls, (std::vector<std::string>{"gotoOrientation", "takeTheRisk"}));
  EXPECT_EQ(window.hides, 2);
}

TEST_F(OrientationTest, ButtonsActByTheTitlesOfTheModeTheyWereFilledIn) {
  died = false;
  prompt.show();
  died = true;  // the client goes away while the prompt is open
  // With `died` now true, asking the link state again would start into orientation; the expected
  // calls show that the titles decide.
  window.left();
  window.right();
  EXPECT_EQ(calls, (std::vector<std::string>{"gotoOrientation", "takeTheRisk"}));
}

TEST_F(OrientationTest, EachButtonLeavesItsDebugLine) {
  prompt.show();
  window.left();
  window.right();
  died = false;
  prompt.show();
  window.left();
  window.right();
  std::vector<std::string> lines;
  for (const auto& l : log.lines) lines.push_back(l.text);
  // The whole list is compared, so an extra line logged by show() or by a click would fail the
  // test, as would a changed order.
  EXPECT_EQ(lines, (std::vector<std::string>{"Starting ZEVO into Orientation", "Go Later",
                                             "Sending ZEVO command into Orientation", "Taking the risk"}));
}

}  // namespace
}  // namespace zevo
