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

namespace zevo {
namespace {

TEST(QtProgressWindow, ShowsTitleTextAndProgressAndCancels) {
  QtProgressWindow window;
  int cancels = 0;
  window.setCancelAction([&] { ++cancels; });
  window.setTitle("ZEVO Update");
  // The tags must come back unchanged, which shows the text is not taken as markup.
  window.setText("Downloading <b>ZEVO-1.2.4.zip</b> ...");
  EXPECT_EQ(window.window()->windowTitle(), "ZEVO Update");
  EXPECT_EQ(window.text()->text(), "Downloading <b>ZEVO-1.2.4.zip</b> ...");
  EXPECT_EQ(window.text()->textFormat(), Qt::PlainText);
  // Construction and the setters must not bring the window up; only show() does.
  EXPECT_FALSE(window.window()->isVisible());

  window.show();
  EXPECT_TRUE(window.window()->isVisible());
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QPoint centre = window.window()->geometry().center();
  // Two pixels of slack allow for the rounding of centres when a width or height is even.
  EXPECT_LE(std::abs(centre.x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(centre.y() - screen.center().y()), 2);

  struct Case {
    float value;
    int barMaximum;
    int barValue;
  };
  // The order matters: the negative value makes the bar busy, so the 0.5 after it also proves that
  // the normal range comes back. The last case proves the cut at 1.
  for (const Case& c : {Case{0.0f, 1000, 0}, Case{0.25f, 1000, 250}, Case{-300.0f, 0, -1}, Case{0.5f, 1000, 500},
                        Case{1.0f, 1000, 1000}, Case{1.5f, 1000, 1000}}) {
    SCOPED_TRACE(c.value);
    window.setProgress(c.value);
    EXPECT_EQ(window.bar()->maximum(), c.barMaximum);
    // A maximum of 0 is the busy state, where the value means nothing; the -1 in that case is not
    // compared.
    if (c.barMaximum) {
      EXPECT_EQ(window.bar()->value(), c.barValue);
    }
  }

  window.cancelButton()->click();
  EXPECT_EQ(cancels, 1);
  // close() sends the same close event as the frame's button, so it must count as a second cancel
  // and leave the window visible.
  window.window()->close();  // from the window's frame
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(window.window()->isVisible()) << "the logic hides it";
  window.hide();
  EXPECT_FALSE(window.window()->isVisible());
  window.setCancelAction(nullptr);
  window.cancelButton()->click();  // no action: nothing happens
  EXPECT_EQ(cancels, 2);
}

}  // namespace
}  // namespace zevo
