#pragma once
// RecordingOrientationWindow: the tests' orientation window. Records what it was
// filled with and how often it was shown and hidden; `left()` and `right()` are
// its buttons.

#include <functional>

#include "launcher/platform/orientation_window.h"

namespace zevo::testing {

class RecordingOrientationWindow : public OrientationWindow {
 public:
  void setActions(std::function<void()> l, std::function<void()> r) override {
    left = std::move(l);
    right = std::move(r);
  }
  void fill(const Content& c) override { content = c; }
  void show() override { ++shows; }
  void hide() override { ++hides; }

  std::function<void()> left, right;
  Content content;
  int shows = 0, hides = 0;
};

}  // namespace zevo::testing
