// The Qt front end's log window and dialogs, offscreen.
#include "desktop/qt_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>

#include "desktop/qt_run_loop.h"
#include "desktop/termination_signals.h"

#include "zevolib/app_hooks.h"
#include "zevolib/zevolib.h"

namespace zevo {
namespace {

// Finds a button by its exact caption among all descendants of `window`, since QtUi hands out no
// pointers to its buttons. The result is null when no caption matches, so a caller that clicks it
// at once depends on the caption being spelled as in the window.
QPushButton* button(QWidget* window, const QString& text) {
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

TEST(QtUi, LogWindowAppendsWithoutRebuildingAndWiresItsButtons) {
  QtUi ui({});
  int copies = 0, clears = 0;
  ui.setLogWindowActions({[&] { ++copies; }, [&] { ++clears; }});
  ui.setLogWindowText("old line\n");
  // The line holds a non-ASCII letter, an ampersand and tags: the comparison fails if the bytes
  // are not read as UTF-8 or the tags are taken as markup. It brings its own newline, because
  // appending adds none.
  ui.appendLogWindowText("18/12/2026 10:20:57 Log   Zürich & <b>x</b>\n");
  EXPECT_EQ(ui.logView()->toPlainText().toStdString(), "old line\n18/12/2026 10:20:57 Log   Zürich & <b>x</b>\n");
  button(ui.logWindow(), "Copy to Clipboard")->click();
  button(ui.logWindow(), "Clear Log")->click();
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(clears, 1);
  // Clicking "Clear Log" only called the action; the view kept its text until this call replaces
  // it.
  ui.setLogWindowText("");
  EXPECT_TRUE(ui.logView()->toPlainText().isEmpty());
}

TEST(QtUi, LogWindowClosesWithItsButtonAndWithEscape) {
  QtUi ui({});
  ui.showLogWindow();
  ASSERT_TRUE(ui.logWindow()->isVisible());
  QPushButton* close = button(ui.logWindow(), "Close");
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(ui.logWindow()->isVisible());

  ui.showLogWindow();
  ASSERT_TRUE(ui.logWindow()->isVisible());
  // The Escape shortcut has window context, so it needs its window to be the active one when the
  // key arrives.
  QApplication::setActiveWindow(ui.logWindow());
  ui.logView()->setFocus();  // Escape from the text view, where the focus usually is
  QTest::keyClick(ui.logView(), Qt::Key_Escape);
  EXPECT_FALSE(ui.logWindow()->isVisible());
}

// Answers the next modal box with the button titled `title`.
void answerNextBox(const QString& title, QString* seenText, QString* seenDefault,
                   QStringList* seenButtons = nullptr) {
  // This must be called before the box is opened: MsgBox() and confirm() block in exec(), and its
  // nested event loop is what fires the timer. The lambda copies the pointers, so the strings
  // behind them must outlive the box.
  QTimer::singleShot(0, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      *seenText = box->text();
      if (box->defaultButton()) *seenDefault = box->defaultButton()->text();
      if (seenButtons)
        for (QAbstractButton* b : box->buttons()) seenButtons->append(b->text());
      for (QAbstractButton* b : box->buttons())
        if (b->text() == title) b->click();
      return;
    }
  });
}

TEST(QtUi, ConfirmationDefaultsToNoAndOnlyYesAgrees) {
  QtUi ui({});
  QString text, def;
  answerNextBox("Yes", &text, &def);
  EXPECT_TRUE(ui.confirm("Sure you want to exit ZEVO?"));
  EXPECT_EQ(text, "Sure you want to exit ZEVO?");
  EXPECT_EQ(def, "No");
  answerNextBox("No", &text, &def);
  // Nothing is ending here, so runBox() returns true and the "No" comes from the clicked button
  // not being `yes`.
  EXPECT_FALSE(ui.confirm("Sure you want to clear the log?"));
}

TEST(QtUi, MessageBoxShowsPlainTextWithOneOkButton) {
  QtUi ui({});
  QString text, def;
  QStringList buttons;
  answerNextBox("OK", &text, &def, &buttons);
  ui.MsgBox("Log has been copied to the clipboard.");
  EXPECT_EQ(text, "Log has been copied to the clipboard.");
  EXPECT_EQ(def, "OK");
  // Comparing the whole list checks the number of buttons as well as the caption.
  EXPECT_EQ(buttons, QStringList{"OK"});
}

TEST(QtUi, ClipboardGetsPlainText) {
  QtUi ui({});
  ui.setClipboardText("a & b");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "a & b");
}

TEST(QtUi, IsTheLaunchersHideAndShowWhileItLives) {
  {
    QtUi ui({});
    ui.showLogWindow();
    QWidget prompt;  // another window of the launcher's, as the orientation prompt
    prompt.show();
    QWidget closed;  // and one that is not shown
    // Called through the library's entry point and not as ui.hideApp(), so the hooks that QtUi
    // installs are tested too.
    zevolib_hideApp();
    EXPECT_FALSE(ui.logWindow()->isVisible());
    EXPECT_FALSE(prompt.isVisible());
    zevolib_showApp();
    EXPECT_TRUE(ui.logWindow()->isVisible());
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_FALSE(closed.isVisible());  // showing brings back what hiding took away, nothing else
    ui.logWindow()->hide();
  }
  // The hooks are a member of `ui` and were removed when the block ended, so nothing is left to do
  // the hiding and the call reports false.
  EXPECT_FALSE(zevolib::hideApp());  // gone with it
}

TEST(QtUi, HidingLeavesAnOpenModalBoxUnanswered) {
  QtUi ui({});
  bool stillOpenAfterHide = false;
  // Fires inside the nested loop of confirm() below. Had hiding taken the box away, no visible box
  // would be found here, "Yes" would not be clicked and both expectations would fail.
  QTimer::singleShot(0, [&] {
    zevolib_hideApp();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      stillOpenAfterHide = true;
      for (QAbstractButton* b : box->buttons())
        if (b->text() == "Yes") b->click();
    }
  });
  EXPECT_TRUE(ui.confirm("Sure you want to exit ZEVO?"));
  EXPECT_TRUE(stillOpenAfterHide);
  zevolib_showApp();
}

QMessageBox* shownBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// SIGTERM while a confirmation is open: the box closes unanswered (no "Yes"), a
// box asked for afterwards is not shown, and the run loop ends.
TEST(QtUi, SigtermEndsTheRunLoopWhileABoxIsOpen) {
  QtRunLoop loop;
  QtUi ui([&loop] { loop.quit(); });
  TerminationSignals termination(loop, [&ui] { ui.requestQuit(); });
  // `confirmed` starts as true, the opposite of what is expected, so the case also fails if
  // confirm() never returns a value.
  bool sawBox = false, confirmed = true, afterwards = false;
  QTimer::singleShot(100, [&] {
    sawBox = shownBox() != nullptr;
    ::raise(SIGTERM);
  });
  // Posted so that confirm() blocks inside the running loop. After the signal, runBox() returns at
  // once for the second box, which lets `afterwards` be set.
  loop.post([&] {
    confirmed = ui.confirm("Sure you want to exit ZEVO?");
    ui.MsgBox("Log has been copied to the clipboard.");
    afterwards = true;
  });
  // Should the boxes stay open, they are answered after 10 s so that the case ends.
  bool stuck = false;
  // Repeats every 100 ms because two boxes could be stuck one after the other, the confirmation
  // and then the message.
  QTimer rescue;
  rescue.setInterval(100);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (QMessageBox* box = shownBox()) {
      stuck = true;
      box->done(QMessageBox::Cancel);
    }
  });
  QTimer::singleShot(10000, [&] { rescue.start(); });
  loop.run();
  EXPECT_TRUE(sawBox);
  EXPECT_FALSE(stuck);
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(afterwards);
  EXPECT_EQ(shownBox(), nullptr);
}

}  // namespace
}  // namespace zevo
