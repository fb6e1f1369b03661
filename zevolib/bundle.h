#pragma once
// Application bundles on Linux: a bundle is a directory whose Contents/Info.plist
// (XML or binary property list) names it with CFBundleIdentifier and names its
// program, Contents/MacOS/<CFBundleExecutable>.
//
// The calling program's own bundle is the innermost bundle that holds its
// executable (/proc/self/exe) or, failing that, the first or second word of its
// command line (a script client, or a VM started on an image in the bundle).
// That only locates the caller; which processes are a bundle's application is
// the stricter rule of app_identity.h. Tests replace it with
// setOwnBundlePathForTesting.

#include <optional>
#include <string>
#include <vector>

namespace zevolib {

struct BundleInfo {
  std::string identifier;  // CFBundleIdentifier
  std::string executable;  // CFBundleExecutable: a plain file name
};

// The bundle's Info.plist, or nothing when it is missing, unreadable, not a
// dictionary, or names no identifier. An executable name holding "/" (or being
// "." or "..") is dropped, so a bundle can only start a program inside itself.
std::optional<BundleInfo> readBundleInfo(const std::string& bundlePath);

// The string stored under `key` in the bundle's Info.plist (e.g. "CFBundleVersion",
// "SqueakImageName"); nothing when the file is missing, unreadable, larger than
// 1 MiB, not a dictionary, or has no string value under the key.
std::optional<std::string> bundleInfoString(const std::string& bundlePath, const char* key);

// The path of the bundle's program, or nothing.
std::optional<std::string> bundleExecutablePath(const std::string& bundlePath);

// Whether dir/Contents/Info.plist is a regular file.
bool isBundle(const std::string& dir);

// The bundles that strictly contain the absolute, resolved path, innermost first.
std::vector<std::string> enclosingBundles(const std::string& path);

// The innermost of them.
std::optional<std::string> enclosingBundle(const std::string& path);

// The bundle that holds process `procDir` (e.g. "/proc/self"), as its own bundle
// is found (above).
std::optional<std::string> bundleOfProcess(const std::string& procDir);

// The calling program's own bundle (see above).
std::optional<std::string> ownBundlePath();

// From now on ownBundlePath answers what it finds now. For a program whose bundle
// directory may be replaced while it runs (the launcher: an update swaps the whole
// client bundle for a new copy, after which /proc/self/exe names the removed old
// tree): call it once at start. The path stays valid, since the new copy takes
// the old one's place.
void keepOwnBundlePath();

// Replaces the answer of ownBundlePath (nothing: back to /proc/self).
void setOwnBundlePathForTesting(std::optional<std::string> path);

// path without its last component, n times ("/a/b/c", 2 -> "/a"; never above "/").
std::string removeLastComponents(std::string path, int n);

}  // namespace zevolib
