#pragma once
// RecordingUi: the tests' front end. Records every alert, message box, window text,
// clipboard write and URL; answers confirmations from a script (default: "No",
// the default button). `onMessageBox` runs while a message box is open (as the
// user would act before closing it).

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "launcher/platform/ui.h"

namespace zevo::testing {

class RecordingUi : public Ui {
 public:
  void MsgBox(const std::string& text) override {
    messageBoxes.push_back(text);
    if (onMessageBox) onMessageBox(text);
  }
  bool confirm(const std::string& message) override {
    confirmations.push_back(message);
    if (confirmAnswers.empty()) return false;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  void setLogWindowActions(LogWindowActions actions) override { logActions = std::move(actions); }
  void setLogWindowText(const std::string& text) override {
    logWindowText = text;
    ++logWindowTextSets;
  }
  void appendLogWindowText(const std::string& text) override { logWindowText += text; }
  void showLogWindow() override { ++logWindowShows; }
  void setClipboardText(const std::string& text) override { clipboard = text; }
  bool openUrl(const std::string& url) override {
    openedUrls.push_back(url);
    return true;
  }
  void requestQuit() override { ++quitRequests; }

  std::vector<std::string> messageBoxes;
  std::function<void(const std::string&)> onMessageBox;
  std::vector<std::string> confirmations;
  std::deque<bool> confirmAnswers;  // true = "Yes"
  LogWindowActions logActions;
  std::string logWindowText;
  int logWindowTextSets = 0;
  int logWindowShows = 0;
  std::string clipboard;
  std::vector<std::string> openedUrls;
  int quitRequests = 0;
};

}  // namespace zevo::testing
