#pragma once
// QtOrientationWindow: the orientation prompt as a Qt window: picture, title line,
// message (plain text, line breaks kept) and two buttons. Nothing shown is read as
// markup and an "&" in a button shows as "&".
//
// Requires: a QApplication; main thread only. Pictures are "<name>.png" in the
// resource directory given at construction.

#include <QString>
#include <functional>
#include <memory>

#include "launcher/platform/orientation_window.h"

class QLabel;
class QPushButton;
class QWidget;

namespace zevo {

class QtOrientationWindow : public OrientationWindow {
 public:
  explicit QtOrientationWindow(QString resourceDir);
  ~QtOrientationWindow() override;

  void setActions(std::function<void()> leftClicked, std::function<void()> rightClicked) override;
  void fill(const Content& content) override;
  void show() override;
  void hide() override;

  // For tests.
  QWidget* window() const { return window_.get(); }
  QLabel* title() const { return title_; }
  QLabel* message() const { return message_; }
  QLabel* picture() const { return picture_; }
  QPushButton* left() const { return left_; }
  QPushButton* right() const { return right_; }

 private:
  QString resourceDir_;
  std::unique_ptr<QWidget> window_;
  QLabel* picture_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* left_ = nullptr;
  QPushButton* right_ = nullptr;
  std::function<void()> leftClicked_, rightClicked_;
};

}  // namespace zevo
