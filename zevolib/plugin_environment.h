#pragma once
// The environment a bundle's program is started with when the bundle holds VM
// plug-ins (Contents/PlugIns): the caller's, with the plug-in directory named so
// that the client's VM finds the bundle's modules without any setting of the
// user's.
//
// Promises:
// - SQUEAK_PLUGINS (the directory the VMs look in first, as `-plugins DIR`) is
//   set to the directory when the user has not set it (unset or empty); a value
//   of the user's stays.
// - SQUEAK_PLUGIN_PATH (a colon-separated list the current VMs search too) has
//   the directory first, followed by the user's entries without the directory
//   (and without empty ones).
// - Everything else is passed on unchanged, in its order.
// The directory is given with a trailing slash, which every loader accepts.

#include <string>
#include <vector>

namespace zevolib {

// The plug-in directory of the bundle (absolute, ending in "/"), or "" when the
// bundle has none.
std::string bundlePluginDirectory(const std::string& bundlePath);

// `environment` ("NAME=value" entries) with the plug-in directory named as above.
std::vector<std::string> withPluginDirectory(const std::vector<std::string>& environment,
                                             const std::string& pluginDirectory);

}  // namespace zevolib
