#include "desktop/progress_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace zevo {
namespace {

// Closing the window from its frame is the Cancel button.
class CancellingWindow final : public QWidget {
 public:
  explicit CancellingWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Refusing the event keeps the window on screen; whether it goes away is left to the cancel
    // action.
    event->ignore();
    onClose_();
  }

 private:
  std::function<void()> onClose_;
};

}  // namespace

QtProgressWindow::QtProgressWindow(RunLoop& loop)
    : loop_(loop),
      window_(std::make_unique<CancellingWindow>([this] {
        if (cancel_) cancel_();
      })) {
  auto* layout = new QVBoxLayout(window_.get());
  text_ = new QLabel;
  text_->setTextFormat(Qt::PlainText);
  text_->setMinimumWidth(360);
  bar_ = new QProgressBar;
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  amount_ = new QLabel;
  amount_->setTextFormat(Qt::PlainText);
  cancelButton_ = new QPushButton("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  layout->addWidget(amount_);
  layout->addLayout(buttons);
  QObject::connect(cancelButton_, &QPushButton::clicked, [this] {
    if (cancel_) cancel_();
  });
}

QtProgressWindow::~QtProgressWindow() = default;

void QtProgressWindow::setTitle(const std::string& title) { window_->setWindowTitle(QString::fromStdString(title)); }

void QtProgressWindow::setText(const std::string& text) { text_->setText(QString::fromStdString(text)); }

void QtProgressWindow::setProgress(float value) {
  // NaN needs its own test because comparing it with 0 is false, and it would otherwise reach the
  // rounding below.
  if (value < 0 || std::isnan(value)) {
    bar_->setRange(0, 0);  // busy: the amount is unknown
    return;
  }
  // After the busy state the maximum is 0, so the range must be restored before a value can be
  // set.
  if (bar_->maximum() != kSteps) bar_->setRange(0, kSteps);
  // Values above 1 are cut to a full bar: 0.25 gives 250, and 1.5 gives 1000.
  bar_->setValue(static_cast<int>(std::lround(std::min(value, 1.0f) * kSteps)));
}

void QtProgressWindow::setBytes(std::int64_t done, std::int64_t expected) {
  const RunLoop::TimePoint now = loop_.now();
  meter_.add(now, done, expected);
  if (amountShownAt_ && now - *amountShownAt_ < kAmountInterval) return;
  amountShownAt_ = now;
  amount_->setText(QString::fromStdString(meter_.text()));
}

void QtProgressWindow::show() {
  meter_.reset();
  amountShownAt_.reset();
  amount_->setText(QString());
  window_->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    window_->move(area.center() - window_->rect().center());
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void QtProgressWindow::hide() { window_->hide(); }

}  // namespace zevo
