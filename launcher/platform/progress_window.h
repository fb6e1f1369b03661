#pragma once
// ProgressWindow: the front end's progress window for downloads made in front of
// the user: a title, one line of text, one progress bar and a cancel button.
//
// Promises: setProgress takes the bar's value from 0 (nothing) to 1 (complete); a
// negative value shows the bar as "unknown" (busy, no amount); values above 1 show
// as complete. setBytes gives, with each piece, the bytes of the package in hand
// and the expected total (-1: unknown), before the setProgress of the same piece:
// the window shows them beside the bar with the rate and the time left
// (download_progress_text.h), its text changing at most four times a second.
// show() starts that count afresh. show() centres the window on the screen and brings it to the front
// (again at each call); hide() takes it away. The cancel button calls the action
// set with setCancelAction (and only that).
// Requires: main thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace zevo {

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void setCancelAction(std::function<void()> cancel) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setText(const std::string& text) = 0;
  virtual void setProgress(float value) = 0;
  virtual void setBytes(std::int64_t done, std::int64_t expected) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
};

}  // namespace zevo
