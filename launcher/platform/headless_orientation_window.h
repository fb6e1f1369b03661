#pragma once
// HeadlessOrientationWindow: the orientation prompt of the headless front end. It
// writes the prompt to standard error when shown and waits for nothing: no button
// is ever pressed.

#include "launcher/platform/orientation_window.h"

namespace zevo {

class HeadlessOrientationWindow final : public OrientationWindow {
 public:
  void setActions(std::function<void()>, std::function<void()>) override {}
  void fill(const Content& content) override { content_ = content; }
  void show() override;
  void hide() override {}

 private:
  Content content_;
};

}  // namespace zevo
