#include "launcher/ui/zn_log.h"

#include <gtest/gtest.h>

#include "launcher/platform/system_log.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_file_system.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/recording_ui.h"

namespace zevo {
namespace {

class ZNLogTest : public ::testing::Test {
 protected:
  void SetUp() override { files.directories.insert("/res"); }
  void openLog() {
    // Destroys an earlier log before the next one is built, so that two logs never have the same
    // file open.
    log.reset();
    // The hook reads the fixture's flag at each call, so a test can switch debug logging while the
    // log is open.
    log = std::make_unique<ZNLog>(ui, syslog, clock, files, path, ZNLog::Hooks{[this] { return debug; }});
  }
  std::string readFile(const std::string& p) { return files.readFile(p).value_or(""); }

  const std::string path = "/res/zevo.log";
  testing::MemoryFileSystem files;
  testing::RecordingUi ui;
  // Year, month, day, hour, minute, second and UTC offset in seconds; the zero offset is what
  // prints as "+0000".
  testing::FixedClock clock{{2026, 12, 18, 10, 20, 57, 0}};
  testing::RecordingSystemLog syslog;
  bool debug = false;
  // Declared last and so destroyed first, while the objects it refers to still exist.
  std::unique_ptr<ZNLog> log;
};

TEST_F(ZNLogTest, KeptLinesReachWindowFileAndSystemLog) {
  openLog();
  log->log("%@ starting", {"1.2.3"});
  log->log("Zürich → 東京");
  EXPECT_EQ(readFile(path), "1.2.3 starting\nZürich → 東京\n");
  EXPECT_EQ(ui.logWindowText,
            "18/12/2026 10:20:57 Log   1.2.3 starting\n"
            "18/12/2026 10:20:57 Log   Zürich → 東京\n");
  ASSERT_EQ(syslog.lines().size(), 2u);
  EXPECT_EQ(syslog.lines()[0], "2026-12-18 10:20:57 +0000 1.2.3 starting");
}

TEST_F(ZNLogTest, DebugLinesFollowTheSettingAtEachMessage) {
  openLog();
  log->DebugLog("hidden %d", {1});
  debug = true;
  log->DebugLog("shown %d", {2});
  // The file gets the bare message, without the stamp and level that the window line carries.
  EXPECT_EQ(readFile(path), "shown 2\n");
  EXPECT_EQ(ui.logWindowText, "18/12/2026 10:20:57 Debug shown 2\n");
  EXPECT_EQ(syslog.lines().size(), 2u);  // the system log gets both
}

TEST_F(ZNLogTest, WindowStartsWithPreviousRunAndOnlyAppendsAfterwards) {
  files.files[path] = "old line\n";
  openLog();
  // Counted after opening because the constructor itself sets the window text once.
  int setsAfterOpen = ui.logWindowTextSets;
  log->log("new");
  EXPECT_EQ(ui.logWindowText, "old line\n18/12/2026 10:20:57 Log   new\n");
  EXPECT_EQ(ui.logWindowTextSets, setsAfterOpen);  // appended, never set again
  EXPECT_EQ(readFile(path), "old line\nnew\n");
}

TEST_F(ZNLogTest, PreviousFileThatIsNotUtf8GivesAnEmptyWindow) {
  // The byte 0xFF never occurs in valid UTF-8, so the whole text is refused, not just this byte.
  files.files[path] = "bad \xff byte\n";
  openLog();
  EXPECT_EQ(log->txtLog(), "");
}

TEST_F(ZNLogTest, ClearAsksAndOnlyYesClears) {
  openLog();
  log->log("one");
  // The queued answer is "No": the question is asked, yet the file must stay as it was.
  ui.confirmAnswers = {false};
  ui.logActions.clearLog();
  EXPECT_EQ(ui.confirmations.back(), "Sure you want to clear the log?");
  EXPECT_EQ(readFile(path), "one\n");
  ui.confirmAnswers = {true};
  ui.logActions.clearLog();
  EXPECT_EQ(log->txtLog(), "");
  EXPECT_EQ(ui.logWindowText, "");
  EXPECT_EQ(readFile(path), "");
  // Logging again shows that the stream reopened by the clear still takes lines, starting from an
  // empty file.
  log->log("two");
  EXPECT_EQ(readFile(path), "two\n");
}

TEST_F(ZNLogTest, CopyPutsTheWholeTextOnTheClipboardEvenWhenEmpty) {
  openLog();
  ui.logActions.copyToClipboard();
  EXPECT_EQ(ui.clipboard, "");
  log->log("x");
  ui.logActions.copyToClipboard();
  EXPECT_EQ(ui.clipboard, "18/12/2026 10:20:57 Log   x\n");
  EXPECT_EQ(ui.messageBoxes, (std::vector<std::string>{"Log has been copied to the clipboard.",
                                                        "Log has been copied to the clipboard."}));
}

TEST_F(ZNLogTest, AFileThatCannotBeWrittenLosesItsLinesThere) {
  // Set before openLog(), so the failure is already in force when the constructor opens the file.
  files.failWrites = true;
  openLog();
  log->log("kept elsewhere");
  EXPECT_EQ(ui.logWindowText, "18/12/2026 10:20:57 Log   kept elsewhere\n");
  EXPECT_EQ(syslog.lines().size(), 1u);
  EXPECT_EQ(readFile(path), "");
}

TEST_F(ZNLogTest, SystemLogStampShowsTheLocalOffset) {
  // Minus 3 hours 30 minutes is -12600 seconds, expected as "-0330". The single-digit fields also
  // check the zero padding, and the window stamp shows no offset.
  clock.time = {2026, 1, 2, 3, 4, 5, -(3 * 3600 + 30 * 60)};
  openLog();
  log->log("x");
  EXPECT_EQ(syslog.lines().back(), "2026-01-02 03:04:05 -0330 x");
  EXPECT_EQ(ui.logWindowText, "02/01/2026 03:04:05 Log   x\n");
}

TEST_F(ZNLogTest, ConsoleLinesReachOnlyTheSystemLogAndShowOpensTheWindow) {
  openLog();
  log->Console("Handshake error %@", {"x"});
  // The whole list is compared, which also shows that a console line carries no stamp.
  EXPECT_EQ(syslog.lines(), std::vector<std::string>{"Handshake error x"});
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(ui.logWindowText, "");
  log->Show();
  EXPECT_EQ(ui.logWindowShows, 1);
}

}  // namespace
}  // namespace zevo
