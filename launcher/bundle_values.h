#pragma once
// Text values of a bundle's Contents/Info.plist (XML or binary property list),
// such as "CFBundleVersion" or "SqueakImageName".

#include <optional>
#include <string>

namespace zevo {

// The string stored under `key` in the bundle's Info.plist; nothing when the file
// is missing, unreadable, larger than 1 MiB, not a dictionary, or has no string
// value under the key.
std::optional<std::string> bundleInfoString(const std::string& bundlePath, const char* key);

}  // namespace zevo
