#pragma once
// QtProgressWindow: the progress window as a small Qt window: its title, one line
// of text, a progress bar (0 to 1, busy while the amount is unknown), a line with
// the bytes, the rate and the time left (DownloadProgressMeter, on the loop's
// clock, changed at most every kAmountInterval) and a Cancel button. Texts are
// plain text. Closing the window from its frame counts as Cancel (the logic then
// hides it).
//
// Requires: a QApplication; main thread only; `loop` outlives the window.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "launcher/platform/download_progress_text.h"
#include "launcher/platform/progress_window.h"
#include "launcher/platform/run_loop.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zevo {

class QtProgressWindow final : public ProgressWindow {
 public:
  static constexpr int kSteps = 1000;  // the bar's range

  static constexpr std::chrono::milliseconds kAmountInterval{250};

  explicit QtProgressWindow(RunLoop& loop);
  ~QtProgressWindow() override;

  void setCancelAction(std::function<void()> cancel) override { cancel_ = std::move(cancel); }
  void setTitle(const std::string& title) override;
  void setText(const std::string& text) override;
  void setProgress(float value) override;
  void setBytes(std::int64_t done, std::int64_t expected) override;
  // Centred on the primary screen, raised and activated.
  void show() override;
  void hide() override;

  // For tests.
  QWidget* window() const { return window_.get(); }
  QLabel* text() const { return text_; }
  QLabel* amount() const { return amount_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 private:
  RunLoop& loop_;
  DownloadProgressMeter meter_;
  std::optional<RunLoop::TimePoint> amountShownAt_;
  std::unique_ptr<QWidget> window_;
  QLabel* text_ = nullptr;
  QLabel* amount_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  std::function<void()> cancel_;
};

}  // namespace zevo
