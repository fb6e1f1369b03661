#pragma once
// The application registry: the directories of ZEVO_APP_DIRS (colon-separated,
// a leading "~" meaning $HOME; default ~/Applications:/Applications:/opt),
// searched one level deep, in order and by name within a directory, for the
// first "*.app" bundle with the identifier.

#include <optional>
#include <string>
#include <vector>

namespace zevolib {

std::vector<std::string> applicationDirectories();

std::optional<std::string> registeredApplication(const std::string& bundleIdentifier);

}  // namespace zevolib
