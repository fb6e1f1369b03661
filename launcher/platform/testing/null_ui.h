#pragma once
// NullUi: a front end that shows nothing and answers every question with its
// default, for benchmarks and fuzz targets where only the logic's cost counts.

#include <string>

#include "launcher/platform/ui.h"

namespace zevo::testing {

class NullUi : public Ui {
 public:
  void MsgBox(const std::string&) override {}
  bool confirm(const std::string&) override { return false; }
  void setLogWindowActions(LogWindowActions) override {}
  void setLogWindowText(const std::string&) override {}
  void appendLogWindowText(const std::string&) override {}
  void showLogWindow() override {}
  void setClipboardText(const std::string&) override {}
  bool openUrl(const std::string&) override { return false; }
  void requestQuit() override {}
};

}  // namespace zevo::testing
