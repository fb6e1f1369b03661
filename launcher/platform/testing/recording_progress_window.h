#pragma once
// RecordingProgressWindow: the tests' progress window. Records its title, text,
// every progress value and byte count and how often it was shown and hidden; `cancel()` presses
// its cancel button.

#include <cstdint>
#include <functional>
#include <utility>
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
  void setBytes(std::int64_t done, std::int64_t expected) override { bytes.emplace_back(done, expected); }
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
  std::vector<std::pair<std::int64_t, std::int64_t>> bytes;  // (done, expected) of each setBytes
  int shows = 0, hides = 0;
  bool visible = false;
};

}  // namespace zevo::testing
