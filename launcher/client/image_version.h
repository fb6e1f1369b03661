#pragma once
// The client's version as its image name gives it: "ZEVO-V<a>.<b>.<c>.image" gives
// "<a>.<b>.<c>", each number written without leading zeros. Pure; no state.

#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The version, or nothing when `imageName` does not have exactly that form
// (three runs of decimal digits, each fitting an int; no signs, no spaces).
std::optional<std::string> versionFromImageName(std::string_view imageName);

}  // namespace zevo
