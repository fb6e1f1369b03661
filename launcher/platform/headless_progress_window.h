#pragma once
// HeadlessProgressWindow: the progress window of the headless front end. While it
// is shown it writes its title and text, then progress lines ("[progress] 40%", or
// the bytes it cannot put against a total), to its stream: a line when the bar has
// moved by at least 10 % since the last line or 2 seconds of the loop's clock have
// passed with a change, and one when it completes. Its cancel button is a line
// on `input` (Enter on a terminal): while it is shown it watches `input` (when one
// is given, say so once per showing) and a line there calls the cancel action;
// what was typed while it was hidden is dropped at the next show.
// The end of `input` or an error on it ends the watch for good; nothing else read
// there counts.
// Requires: main thread only; `loop` outlives it; `input` stays open while it
// lives (it is not closed here).

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "launcher/platform/progress_window.h"
#include "launcher/platform/run_loop.h"

namespace zevo {

class HeadlessProgressWindow final : public ProgressWindow {
 public:
  static constexpr float kStep = 0.10f;
  static constexpr RunLoop::Duration kInterval = std::chrono::seconds(2);

  // `input` -1: no cancel button.
  explicit HeadlessProgressWindow(RunLoop& loop, std::FILE* out = stderr, int input = -1)
      : loop_(loop), out_(out), input_(input) {}
  ~HeadlessProgressWindow() override;

  void setCancelAction(std::function<void()> cancel) override { cancel_ = std::move(cancel); }
  void setTitle(const std::string& title) override { title_ = title; }
  void setText(const std::string& text) override;
  void setProgress(float value) override;
  void show() override;
  void hide() override;

 private:
  void say(const std::string& line);
  void discardPending();
  void watchInput();
  void stopWatching();
  void readInput();

  RunLoop& loop_;
  std::FILE* out_;
  int input_;
  RunLoop::WatchId watch_ = 0;
  std::function<void()> cancel_;
  std::string title_, text_;
  bool shown_ = false;
  float value_ = 0;
  std::optional<float> written_;  // the value of the last progress line since show()
  RunLoop::TimePoint writtenAt_{};
};

}  // namespace zevo
