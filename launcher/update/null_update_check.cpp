/*
 * Runs completion, then answered, before checkAllVersions returns, skipping an empty one; the
 * other methods do nothing.
 */
#include "launcher/update/null_update_check.h"

namespace zevo {

void NullUpdateCheck::checkAllVersions(bool, std::function<void()> completion, std::function<void()> answered) {
  if (completion) completion();
  if (answered) answered();
}

void NullUpdateCheck::checkAllVersionsDeferred() {}

void NullUpdateCheck::cancelPending() {}

}  // namespace zevo
