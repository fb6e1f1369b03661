#pragma once
// The environment a bundle's program is started with when the bundle holds VM
// plug-ins (Contents/PlugIns): the caller's, with the plug-in directory first in
// SQUEAK_PLUGIN_PATH, the colon-separated list of directories the current VMs'
// loaders search for a module, so that the client's VM finds the bundle's modules
// without any setting of the user's.
//
// Promises:
// - SQUEAK_PLUGIN_PATH is the directory, then the user's entries without the
//   directory (and without empty ones).
// - SQUEAK_PLUGINS is left as it is. A VM takes that one (as `-plugins DIR`) in
//   place of its own directory, where it also finds its display and sound drivers:
//   Debian's 4.10 VM, given only the bundle's directory there, stops at start
//   ("could not find module vm-display-..."). A user who sets it names the VM's
//   own directory too.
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
