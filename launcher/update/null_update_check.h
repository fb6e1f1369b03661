#pragma once
// NullUpdateCheck: an UpdateCheck that never checks: every check counts as
// "finished, nothing available", so its completion runs at once. For tests of the
// launcher's other parts; the launcher itself runs with the Updater.

#include "launcher/update/update_check.h"

namespace zevo {

class NullUpdateCheck final : public UpdateCheck {
 public:
  using UpdateCheck::checkAllVersions;
  void checkAllVersions(bool skip, std::function<void()> completion, std::function<void()> answered) override;
  void checkAllVersionsDeferred() override;
  void cancelPending() override;
};

}  // namespace zevo
