#pragma once
// Ui: what the launcher's logic asks of the desktop. The Qt front end and the
// headless front end implement it; tests use a recording one.
//
// Modal calls (messageBox, confirm) return only when the user has answered; the
// front end keeps serving the run loop's fd watches meanwhile where it can.

#include <functional>
#include <string>

namespace zevo {

class Ui {
 public:
  virtual ~Ui() = default;

  // MsgBox: a modal message box with `text` as its message, one "OK" button and an
  // empty informative text; returns when it is closed.
  virtual void MsgBox(const std::string& text) = 0;
  // Modal alert: `message`, empty informative text, default button "No",
  // alternate button "Yes". True only when "Yes" was chosen.
  virtual bool confirm(const std::string& message) = 0;

  // The log window. `setLogWindowText` replaces the whole text, `appendLogWindowText`
  // adds to its end and keeps the end visible.
  struct LogWindowActions {
    std::function<void()> copyToClipboard;  // the copy button
    std::function<void()> clearLog;         // the clear button
  };
  virtual void setLogWindowActions(LogWindowActions actions) = 0;
  virtual void setLogWindowText(const std::string& text) = 0;
  virtual void appendLogWindowText(const std::string& text) = 0;
  // Centres the log window, brings it to the front and activates the launcher.
  virtual void showLogWindow() = 0;

  // Replaces the clipboard's content with plain text.
  virtual void setClipboardText(const std::string& text) = 0;
  // Opens a URL in the user's browser; false when nothing could open it.
  virtual bool openUrl(const std::string& url) = 0;
  // Asks the application to end (its normal termination follows).
  virtual void requestQuit() = 0;
};

}  // namespace zevo
