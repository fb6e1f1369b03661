/*
 * Runs the headless front end on a temporary stream and reads back what it wrote, then checks that
 * zevolib's hide and show calls reach it only during its lifetime.
 */
#include "desktop/headless_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/files.h"
#include "zevolib/app_hooks.h"
#include "zevolib/zevolib.h"

namespace zevo {
namespace {

using testing::readStream;

TEST(HeadlessUi, WritesDialogsAndWindowsToItsStreamAndAnswersWithTheDefault) {
  std::FILE* out = std::tmpfile();
  int quits = 0;
  HeadlessUi ui([&] { ++quits; }, out);
  ui.MsgBox("Couldn't load ZEVO configuration file. Please contact ZEVO support.");
  EXPECT_FALSE(ui.confirm("Sure you want to exit ZEVO?"));
  ui.setLogWindowText("old\n");
  ui.appendLogWindowText("new\n");
  EXPECT_EQ(readStream(out).find("old"), std::string::npos);  // a hidden window writes nothing
  // Showing writes the set text and the appended text as one, "old\nnew\n".
  ui.showLogWindow();
  ui.requestQuit();
  const std::string text = readStream(out);
  EXPECT_NE(text.find("Couldn't load ZEVO configuration file. Please contact ZEVO support."), std::string::npos);
  EXPECT_NE(text.find("Sure you want to exit ZEVO?"), std::string::npos);
  EXPECT_NE(text.find("old\nnew\n"), std::string::npos);
  EXPECT_EQ(quits, 1);
  std::fclose(out);
}

TEST(HeadlessUi, IsTheLaunchersHideAndShowWhileItLives) {
  std::FILE* out = std::tmpfile();
  {
    // No quit callback is needed, as requestQuit() is not called here.
    HeadlessUi ui({}, out);
    zevolib_hideApp();
    zevolib_showApp();
    EXPECT_EQ(readStream(out), "[hide launcher] nothing to hide without a display\n[show launcher]\n");
  }
  // False now means that no hook answered: the object's own hideApp() and showApp() always return
  // true.
  EXPECT_FALSE(zevolib::hideApp());  // gone with it
  EXPECT_FALSE(zevolib::showApp());
  std::fclose(out);
}

}  // namespace
}  // namespace zevo
