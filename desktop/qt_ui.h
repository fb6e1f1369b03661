#pragma once
// QtUi: the desktop front end's dialogs and windows. Message boxes and
// confirmations are application-modal and run a nested event loop, so the client
// link's socket notifiers keep being served while they are open. The log window
// shows the whole log; new lines are appended at its end and kept in view.
// While it lives it is the launcher's hide and show (zevolib_hideApp,
// zevolib_showApp): hiding takes away every shown window of the application but a
// modal box (hiding that would answer it), showing brings back what hiding took
// and raises and activates the shown windows. The log window closes with its
// Close button or Escape.
// Once the launcher is asked to end (requestQuit(), as SIGTERM does), every open
// box is closed unanswered so that the main loop can end at once: a confirmation
// closed so reads as "No", and boxes asked for afterwards are not shown.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/launcher_window_hooks.h"
#include "launcher/platform/ui.h"

class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace zevo {

class QtUi : public Ui {
 public:
  // `quit` is what requestQuit() does (end the run loop).
  explicit QtUi(std::function<void()> quit);
  ~QtUi() override;

  void MsgBox(const std::string& text) override;
  bool confirm(const std::string& message) override;
  void setLogWindowActions(LogWindowActions actions) override;
  void setLogWindowText(const std::string& text) override;
  void appendLogWindowText(const std::string& text) override;
  void showLogWindow() override;
  void setClipboardText(const std::string& text) override;
  bool openUrl(const std::string& url) override;
  void requestQuit() override;

  bool hideApp();
  bool showApp();

  // For tests: the log window's text view.
  QPlainTextEdit* logView() const { return logView_; }
  QWidget* logWindow() const { return logWindow_.get(); }

 private:
  // False when the box was closed because the launcher is ending.
  bool runBox(QMessageBox& box);

  std::unique_ptr<QWidget> logWindow_;
  QPlainTextEdit* logView_ = nullptr;
  LogWindowActions logActions_;
  std::function<void()> quit_;
  std::vector<QPointer<QWidget>> hiddenByHideApp_;
  std::vector<QPointer<QMessageBox>> openBoxes_;
  bool quitting_ = false;
  LauncherWindowHooks windowHooks_{[this] { return hideApp(); }, [this] { return showApp(); }};  // last
};

}  // namespace zevo
