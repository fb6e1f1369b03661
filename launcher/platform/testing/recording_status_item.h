#pragma once
// RecordingStatusItem: the tests' status item. Records creation, the icons set in
// turn, the tool tip and the menu; `trayAppears()` does what a tray that comes
// later does; `click()` does what a click does (will-open, then the menu is
// shown) and counts the tree's change notifications.

#include <string>
#include <vector>

#include "launcher/platform/status_item.h"

namespace zevo::testing {

class RecordingStatusItem : public StatusItem {
 public:
  bool create() override {
    ++creations;
    return trayAvailable;
  }
  void setMenu(MenuPtr m, std::function<void()> willOpen) override {
    menu = std::move(m);
    willOpen_ = std::move(willOpen);
  }
  void setImage(const std::string& imageName) override {
    image = imageName;
    images.push_back(imageName);
  }
  void setToolTip(const std::string& title, const std::string& text) override {
    toolTipTitle = title;
    toolTip = text;
  }
  void setShownListener(std::function<void()> shown) override { shown_ = std::move(shown); }
  void click() {
    if (willOpen_) willOpen_();
  }
  // A tray appears after create().
  void trayAppears() {
    if (shown_) shown_();
  }

  bool trayAvailable = true;
  int creations = 0;
  MenuPtr menu;
  std::string image;
  std::vector<std::string> images;
  std::string toolTipTitle;
  std::string toolTip;

 private:
  std::function<void()> willOpen_;
  std::function<void()> shown_;
};

}  // namespace zevo::testing
