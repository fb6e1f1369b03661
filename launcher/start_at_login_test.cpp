// Start at log-in on a fake login item: the option entry, the start-up question
// and its two answers, and the stored choice applied again at creation. The real
// autostart entry is covered end to end in client/client_launch_e2e_test.cpp.
#include "launcher/start_at_login.h"

#include <gtest/gtest.h>

#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/ui/testing/recording_log.h"

namespace zevo::testing {
namespace {

using Args = std::vector<std::string>;

class StartAtLoginTest : public ::testing::Test {
 protected:
  FakeClientProcesses processes;
  MemoryUserDefaults defaults;
  RecordingUi ui;
  RecordingLog log;
  std::vector<bool> checkMarks;
  StartAtLogin login{processes, defaults, ui, log, [this](bool on) { checkMarks.push_back(on); }};
};

TEST_F(StartAtLoginTest, TheOptionEntrySwitchesTheLoginItemAndShowsWhatItReadsBack) {
  EXPECT_FALSE(login.startAtLogin());
  login.mnuStartAtLogin_Click();
  EXPECT_TRUE(processes.loginItem);
  EXPECT_EQ(defaults.values.at("startAtLogin"), true);
  login.mnuStartAtLogin_Click();
  EXPECT_FALSE(processes.loginItem);
  EXPECT_EQ(defaults.values.at("startAtLogin"), false);
  EXPECT_EQ(checkMarks, (std::vector<bool>{true, false}));
  EXPECT_TRUE(log.contains("setStartAtLogin 1000 " + processes.loginItemFile + " (disabled)"));

  // An item that cannot be written: the choice is stored, the mark shows the item.
  processes.loginItemWritable = false;
  login.setStartAtLogin(true);
  EXPECT_EQ(defaults.values.at("startAtLogin"), true);
  EXPECT_EQ(checkMarks.back(), false);
  EXPECT_TRUE(log.contains("(disabled) (could not be written)"));
}

TEST_F(StartAtLoginTest, TheStartUpQuestionAndItsTwoAnswers) {
  ui.confirmAnswers = {false};
  login.nagAutoStart();
  ASSERT_EQ(ui.confirmations.size(), 1u);
  EXPECT_TRUE(ui.confirmations[0].starts_with("When ZEVO is running, it can listen out for messages"));
  EXPECT_NE(ui.confirmations[0].find("with you.\n\nHaving ZEVO active"), std::string::npos);
  EXPECT_EQ(ui.messageBoxes,
            Args{"You can set ZEVO to start when you log on via the Options menu on the ZEVO system menu."});
  EXPECT_TRUE(defaults.values.empty()) << "a No is not remembered";
  EXPECT_FALSE(login.startAtLogin());

  ui.confirmAnswers = {true};
  login.nagAutoStart();
  EXPECT_TRUE(login.startAtLogin());
  EXPECT_EQ(defaults.values.at("startAtLogin"), true);
  EXPECT_EQ(ui.messageBoxes.size(), 1u);
}

TEST_F(StartAtLoginTest, AStoredChoiceIsAppliedAgain) {
  login.applyStoredChoice();  // nothing stored: nothing done
  EXPECT_TRUE(checkMarks.empty());

  processes.loginItem = true;
  defaults.values["startAtLogin"] = false;
  login.applyStoredChoice();
  EXPECT_FALSE(login.startAtLogin());

  defaults.values["startAtLogin"] = true;
  login.applyStoredChoice();
  EXPECT_TRUE(login.startAtLogin());
}

}  // namespace
}  // namespace zevo::testing
