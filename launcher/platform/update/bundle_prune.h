#pragma once
// pruneDirectory: applies a PackagePruneRule to the entries directly inside a
// directory (see package_installer.h for the rule). Deletion failures are
// ignored, as a clean-up's are; only a directory that cannot be listed fails.

#include <string>
#include <vector>

#include "launcher/platform/update/package_installer.h"

namespace zevo {

// Whether the rule deletes an entry of this name.
bool prunes(const PackagePruneRule& rule, const std::string& name);

// The names deleted go to *removed.
bool pruneDirectory(int dirfd, const PackagePruneRule& rule, std::vector<std::string>* removed,
                    std::string* error);

}  // namespace zevo
