#pragma once
// pruneDirectory: applies a PackagePruneRule to the entries directly inside a
// directory (see package_installer.h for the rule). Deletion failures are
// ignored, as a clean-up's are; only a directory that cannot be listed fails.

#include <string>

#include "launcher/platform/update/package_installer.h"

namespace zevo {

// Whether the rule deletes an entry of this name.
bool prunes(const PackagePruneRule& rule, const std::string& name);

bool pruneDirectory(int dirfd, const PackagePruneRule& rule, std::string* error);

}  // namespace zevo
