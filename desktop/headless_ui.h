#pragma once
// HeadlessUi: the front end for machines without a display. Every alert and message
// box is written to standard error and answered with its default button ("OK", or
// "No" for a confirmation); a window writes its content to standard error when it
// is shown. Nothing waits for a person. While it lives it is the launcher's hide
// and show (zevolib_hideApp, zevolib_showApp), which say so and have nothing to do.

#include <cstdio>
#include <string>

#include "desktop/launcher_window_hooks.h"
#include "launcher/platform/ui.h"

namespace zevo {

class HeadlessUi : public Ui {
 public:
  // `quit` is what requestQuit() does (end the run loop).
  explicit HeadlessUi(std::function<void()> quit, std::FILE* out = stderr);

  void MsgBox(const std::string& text) override;
  bool confirm(const std::string& message) override;
  void setLogWindowActions(LogWindowActions actions) override;
  void setLogWindowText(const std::string& text) override;
  void appendLogWindowText(const std::string& text) override;
  void showLogWindow() override;
  void setClipboardText(const std::string& text) override;
  bool openUrl(const std::string& url) override;
  void requestQuit() override;

  // The launcher's hide and show: there are no windows to hide or bring forward.
  bool hideApp();
  bool showApp();

 private:
  void say(const std::string& line);

  std::function<void()> quit_;
  std::FILE* out_;
  std::string logText_;
  std::string clipboard_;
  LogWindowActions logActions_;
  LauncherWindowHooks windowHooks_{[this] { return hideApp(); }, [this] { return showApp(); }};  // last
};

}  // namespace zevo
