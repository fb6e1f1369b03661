// The Qt progress window, offscreen: its texts, the bar's value and its busy state,
// showing centred and hiding, and Cancel reaching the logic.
#include "desktop/progress_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "launcher/platform/posix_run_loop.h"

namespace zevo {
namespace {

TEST(QtProgressWindow, ShowsTitleTextAndProgressAndCancels) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  QtProgressWindow window(loop);
  int cancels = 0;
  window.setCancelAction([&] { ++cancels; });
  window.setTitle("ZEVO Update");
  window.setText("Downloading <b>ZEVO-1.2.4.zip</b> ...");
  EXPECT_EQ(window.window()->windowTitle(), "ZEVO Update");
  EXPECT_EQ(window.text()->text(), "Downloading <b>ZEVO-1.2.4.zip</b> ...");
  EXPECT_EQ(window.text()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(window.window()->isVisible());

  window.show();
  EXPECT_TRUE(window.window()->isVisible());
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QPoint centre = window.window()->geometry().center();
  EXPECT_LE(std::abs(centre.x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(centre.y() - screen.center().y()), 2);

  struct Case {
    float value;
    int barMaximum;
    int barValue;
  };
  for (const Case& c : {Case{0.0f, 1000, 0}, Case{0.25f, 1000, 250}, Case{-300.0f, 0, -1}, Case{0.5f, 1000, 500},
                        Case{1.0f, 1000, 1000}, Case{1.5f, 1000, 1000}}) {
    SCOPED_TRACE(c.value);
    window.setProgress(c.value);
    EXPECT_EQ(window.bar()->maximum(), c.barMaximum);
    if (c.barMaximum) {
      EXPECT_EQ(window.bar()->value(), c.barValue);
    }
  }

  window.cancelButton()->click();
  EXPECT_EQ(cancels, 1);
  window.window()->close();  // from the window's frame
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(window.window()->isVisible()) << "the logic hides it";
  window.hide();
  EXPECT_FALSE(window.window()->isVisible());
  window.setCancelAction(nullptr);
  window.cancelButton()->click();  // no action: nothing happens
  EXPECT_EQ(cancels, 2);
}

// Beside the bar: the bytes, the rate and the time left, the text changed at
// most four times a second; a new show() starts afresh.
TEST(QtProgressWindow, SaysHowFarTheDownloadIsAtMostFourTimesASecond) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  QtProgressWindow window(loop);
  window.show();
  EXPECT_EQ(window.amount()->text(), "");
  window.setBytes(12'000'000, 48'000'000);
  EXPECT_EQ(window.amount()->text(), "12.0 MB of 48.0 MB");
  loop.advanceBy(std::chrono::milliseconds(200));
  window.setBytes(12'600'000, 48'000'000);
  EXPECT_EQ(window.amount()->text(), "12.0 MB of 48.0 MB") << "a quarter of a second has not passed";
  loop.advanceBy(std::chrono::milliseconds(800));
  window.setBytes(15'000'000, 48'000'000);
  EXPECT_EQ(window.amount()->text(), "15.0 MB of 48.0 MB, 3.0 MB/s, 11 s left");
  EXPECT_EQ(window.amount()->textFormat(), Qt::PlainText);

  window.show();  // the next transfer, without a length
  EXPECT_EQ(window.amount()->text(), "");
  window.setBytes(2'000'000, -1);
  loop.advanceBy(std::chrono::seconds(1));
  window.setBytes(3'500'000, -1);
  EXPECT_EQ(window.amount()->text(), "3.5 MB, 1.5 MB/s");
  window.hide();
}

}  // namespace
}  // namespace zevo
