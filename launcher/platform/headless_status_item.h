#pragma once
// HeadlessStatusItem: the status item of the headless front end. It writes the
// icon it would show to standard error and never opens its menu.

#include "launcher/platform/status_item.h"

namespace zevo {

class HeadlessStatusItem final : public StatusItem {
 public:
  bool create() override;
  void setMenu(MenuPtr menu, std::function<void()> willOpen) override;
  void setImage(const std::string& imageName) override;

 private:
  MenuPtr menu_;
  std::string image_;
};

}  // namespace zevo
