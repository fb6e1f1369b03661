#pragma once
// The two bundle identifiers the client-control functions work with: the
// client's and the launcher's (zevo_ids.h). Tests that run side by side give
// each run its own pair with setBundleIdsForTesting, so that they never see
// one another's processes (or a real client's).

#include <string>

namespace zevolib {

std::string clientBundleId();
std::string launcherBundleId();

// Empty strings restore the built-in identifiers.
void setBundleIdsForTesting(const std::string& client, const std::string& launcher);

}  // namespace zevolib
