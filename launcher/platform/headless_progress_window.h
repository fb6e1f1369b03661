#pragma once
// HeadlessProgressWindow: the progress window of the headless front end. While it
// is shown it writes its title and text, then progress lines ("[progress] 40%", or
// the bytes it cannot put against a total), to its stream: a line when the bar has
// moved by at least 10 % since the last line or 2 seconds of the loop's clock have
// passed with a change, and one when it completes. Nothing can press its cancel
// button.
// Requires: main thread only; `loop` outlives it.

#include <cstdio>
#include <optional>
#include <string>

#include "launcher/platform/progress_window.h"
#include "launcher/platform/run_loop.h"

namespace zevo {

class HeadlessProgressWindow final : public ProgressWindow {
 public:
  static constexpr float kStep = 0.10f;
  static constexpr RunLoop::Duration kInterval = std::chrono::seconds(2);

  explicit HeadlessProgressWindow(RunLoop& loop, std::FILE* out = stderr) : loop_(loop), out_(out) {}

  void setCancelAction(std::function<void()>) override {}
  void setTitle(const std::string& title) override { title_ = title; }
  void setText(const std::string& text) override;
  void setProgress(float value) override;
  void show() override;
  void hide() override;

 private:
  void say(const std::string& line);

  RunLoop& loop_;
  std::FILE* out_;
  std::string title_, text_;
  bool shown_ = false;
  float value_ = 0;
  std::optional<float> written_;  // the value of the last progress line since show()
  RunLoop::TimePoint writtenAt_{};
};

}  // namespace zevo
