#pragma once
// QtUi: the desktop front end's dialogs and windows. Message boxes and
// confirmations are application-modal and run a nested event loop, so the client
// link's socket notifiers keep being served while they are open. The log window
// shows the whole log; new lines are appended at its end and kept in view.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "launcher/platform/ui.h"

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

  // For tests: the log window's text view.
  QPlainTextEdit* logView() const { return logView_; }
  QWidget* logWindow() const { return logWindow_.get(); }

 private:
  std::unique_ptr<QWidget> logWindow_;
  QPlainTextEdit* logView_ = nullptr;
  LogWindowActions logActions_;
  std::function<void()> quit_;
};

}  // namespace zevo
