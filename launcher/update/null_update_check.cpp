#include "launcher/update/null_update_check.h"

namespace zevo {

void NullUpdateCheck::checkAllVersions(bool, std::function<void()> completion) {
  if (completion) completion();
}

void NullUpdateCheck::checkAllVersionsDeferred() {}

void NullUpdateCheck::cancelPending() {}

}  // namespace zevo
