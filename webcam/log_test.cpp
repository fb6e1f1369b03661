// The plug-in's log: line shapes, level filter, destination switch, formatting.
#include "webcam/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "webcam/plugin_api.h"
#include "webcam/testing/virtual_log_clock.h"

using Vesto::testing::VirtualLogClock;

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vwebcam-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/test.log";
    vInitLogging();
    vLogToFile(path_.c_str());
  }
  void TearDown() override {
    vShutdownLogging();
    std::remove(path_.c_str());
    std::remove((dir_ + "/other.log").c_str());
    rmdir(dir_.c_str());
  }
  std::string content(bool flush = true) {
    if (flush) vLogFlush();
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Everything after the switch's own trace line.
  std::string lines() {
    std::string all = content();
    std::string head = "\nError output changed to: " + path_;
    size_t at = all.find(head);
    return at == std::string::npos ? all : all.substr(at + head.size());
  }

  VirtualLogClock clock_;
  std::string time_ = VirtualLogClock::text();
  std::string dir_, path_;
};

// Runs first in this program: until a line with the time is written, the time
// text is empty; the first such line fills it in (as ctime_r writes it, without
// the newline), and trace lines carry none.
TEST_F(LogTest, TheFirstLineWithTheTimeFillsItIn) {
  EXPECT_STREQ(vTime(), "");
  Vesto::vLogTrace() << "trace";
  EXPECT_STREQ(vTime(), "");
  Vesto::vLog() << "message " << 7;
  Vesto::vLogError() << "failure";
  EXPECT_TRUE(std::regex_match(time_, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
      << time_;
  EXPECT_EQ(vTime(), time_);
  EXPECT_EQ(lines(), "\ntrace\n" + time_ + " :  message 7\n" + time_ + "failure");
}

// No tick of the VM's: the log refreshes the text itself, when a line is written
// a second or more after the last refresh; vTime only reads it.
TEST_F(LogTest, TheTimeIsRefreshedAtMostOnceASecondAsLinesAreWritten) {
  Vesto::vLog() << "first";
  clock_.setCalendar(1700000000 + 3600);  // the system clock is set an hour on
  clock_.advance(999);
  Vesto::vLog() << "within the second";
  clock_.advance(1);
  const std::string later = VirtualLogClock::text();
  EXPECT_EQ(vTime(), time_) << "vTime computes nothing";
  Vesto::vLogError() << "a second later";
  clock_.advance(5000);
  Vesto::vLog(1) << "filtered out";
  Vesto::vLogTrace() << "trace";
  EXPECT_EQ(vTime(), later) << "filtered and trace lines do not refresh";
  EXPECT_EQ(lines(), "\n" + time_ + " :  first\n" + time_ + " :  within the second\n" + later + "a second later\ntrace");
}

TEST_F(LogTest, LevelsAboveTheVerbosityAreDiscarded) {
  ASSERT_EQ(vGetLogVerbosity(), 0);
  Vesto::vLog(1) << "hidden";
  Vesto::vLog(0) << "zero";
  Vesto::vLog(-1) << "minus";
  Vesto::vLog() << "plain";
  EXPECT_EQ(lines(), "\n" + time_ + " :  zero\n" + time_ + " :  minus\n" + time_ + " :  plain");
}

TEST_F(LogTest, ChangingTheVerbosityWritesAFlushedLine) {
  vSetLogVerbosity(2);
  EXPECT_EQ(vGetLogVerbosity(), 2);
  EXPECT_NE(content(false).find("\n" + time_ + " :  changing log verbosity from: 0  to: 2"), std::string::npos);
  Vesto::vLog(2) << "now shown";
  EXPECT_NE(content().find("now shown"), std::string::npos);
}

TEST_F(LogTest, FromCFunctions) {
  vLogResultFromC("result: ", 25);
  EXPECT_NE(content(false).find("\n" + time_ + " :  result: 25"), std::string::npos);
  vLogFromC("hello");
  vLogPrintf("%s-%d", "n", 3);
  EXPECT_NE(lines().find("\n" + time_ + " :  hello" "n-3"), std::string::npos);
}

TEST_F(LogTest, FormattedTextsOfTenThousandCharactersAreReplaced) {
  // With the terminator, 9999 characters fill the 10000-byte buffer exactly; one more no longer
  // fits.
  std::string fits(9999, 'a'), tooLong(10000, 'b');
  vLogPrintf("%s", fits.c_str());
  vLogPrintf("%s", tooLong.c_str());
  EXPECT_EQ(lines(), fits + "[[** vvprintf() failure... exceeded buffer size of 10KB **]]");
}

TEST_F(LogTest, SwitchingToTheSameNameWritesNothingAndSwitchesAreTraced) {
  std::string before = content();
  vLogToFile(path_.c_str());
  EXPECT_EQ(content(), before);
  std::string other = dir_ + "/other.log";
  vLogToFile(other.c_str());
  // This reads the first file, already closed by the switch: the announcement goes to the old
  // destination, the confirmation to the new one.
  EXPECT_NE(content().find("\nChanging error output from: " + path_ + "  to: " + other), std::string::npos);
  vLogToFile("");
  vLogToFile("");  // already on standard error: nothing
  std::ifstream in(other);
  std::string second((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(second, "\nError output changed to: " + other + "\nChanging error output from: " + other + "  to: cerr");
}

TEST_F(LogTest, StartingTwiceAppendsToTheFile) {
  Vesto::vLog() << "first run";
  vShutdownLogging();
  vInitLogging();
  vLogToFile(path_.c_str());
  Vesto::vLog() << "second run";
  std::string all = content();
  // If reopening truncated the file, "first run" would be missing, find would return npos, the
  // largest value, and the comparison would fail.
  EXPECT_LT(all.find("first run"), all.find("second run"));
}

TEST_F(LogTest, AFileThatCannotBeOpenedLeavesTheLogOnStandardError) {
  std::string bad = dir_ + "/missing/dir/x.log";
  // The parent directory does not exist, so opening fails and the remembered name is cleared.
  vLogToFile(bad.c_str());
  vLogToFile(path_.c_str());  // the bad name was not taken: this is a real switch again
  std::string all = content();
  std::string opened = "\nError output changed to: " + path_;
  EXPECT_NE(all.find("\nChanging error output from: " + path_ + "  to: " + bad), std::string::npos);
  // The first and last match differ only if the confirmation appears twice: once from SetUp and
  // once from the switch after the failure.
  EXPECT_NE(all.find(opened), all.rfind(opened));
}

}  // namespace
