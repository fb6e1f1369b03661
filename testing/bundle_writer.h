#pragma once
// Application bundles for tests: a directory with Contents/Info.plist holding the
// given string entries (CFBundleIdentifier, CFBundleExecutable, CFBundleVersion,
// SqueakImageName ...) and empty Contents/MacOS and Contents/Resources.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zevo::testing {

using PlistEntries = std::vector<std::pair<std::string, std::string>>;

// An XML property list: a dictionary of the string entries, in order. Keys and
// values are written as they are (tests pass plain text).
std::string infoPlist(const PlistEntries& entries);

// Writes (or rewrites) <bundle>/Contents/Info.plist and makes the bundle's
// MacOS and Resources folders. Returns `bundle`.
std::filesystem::path writeBundle(const std::filesystem::path& bundle, const PlistEntries& entries);

}  // namespace zevo::testing
