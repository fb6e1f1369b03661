#pragma once
// RecordingProgressWindow: the tests' progress window. Records its title, text,
// every progress value and how often it was shown and hidden; `cancel()` presses
// its cancel button.

#include <functional>
#include <string>
#include <vector>

#include "launcher/platform/progress_window.h"

namespace zevo::testing {

class RecordingProgressWindow final : public ProgressWindow {
 public:
  void setCancelAction(std::function<void()> cancel) override { cancelAction = std::move(cancel); }
  void setTitle(const std::string& t) override { title = t; }
  void setText(const std::string& t) override { text = t; }
  void setProgress(float value) override { values.push_back(value); }
  void show() override {
    ++shows;
    visible = true;
  }
  void hide() override {
    ++hides;
    visible = false;
  }
  void cancel() {
    if (cancelAction) cancelAction();
  }

  std::function<void()> cancelAction;
  std::string title, text;
  std::vector<float> values;
  int shows = 0, hides = 0;
  bool visible = false;
};

}  // namespace zevo::testing
