#pragma once
// ZOrientation: the orientation prompt for users who have no certificate yet. Each
// show() fills the window for the link state of that moment (no client: "Welcome to
// ZEVO!", client connected: "Don't forget about Orientation!"); its buttons act by
// the titles they were given then, and either button hides the window.
//
// Requires: main thread only; the window and the log outlive the object.

#include <functional>
#include <string>

#include "launcher/platform/orientation_window.h"

namespace zevo {

class Log;

class ZOrientation {
 public:
  struct Hooks {
    std::function<bool()> ZEVODied;
    // The launch-or-restore operation asked to go to orientation (auto-launch off,
    // restore off, go-to-orientation on, no link file).
    std::function<void()> startIntoOrientation;
    std::function<void()> gotoOrientation;  // the launcher's gotoOrientation
    std::function<void()> takeTheRisk;      // the launcher's takeTheRisk
  };

  ZOrientation(OrientationWindow& window, Log& log, Hooks hooks);
  ~ZOrientation();
  ZOrientation(const ZOrientation&) = delete;
  ZOrientation& operator=(const ZOrientation&) = delete;

  // Fills the window for the link state of this moment and shows it (Show).
  void show();
  void cmdLeft_Click();
  void cmdRight_Click();

  // The content shown by the last show().
  const OrientationWindow::Content& content() const { return content_; }

  // The two texts of the prompt.
  static const char* const kTextA;
  static const char* const kTextB;

 private:
  OrientationWindow& window_;
  Log& log_;
  Hooks hooks_;
  OrientationWindow::Content content_;
};

}  // namespace zevo
