#pragma once
// The login item of a bundle: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<bundle id>.desktop (XDG_CONFIG_HOME defaulting to
// ~/.config), which the desktop session starts at log-in unless it is hidden.
// Every change replaces the entry atomically (a temporary file in the same
// directory, then rename).

#include <string>

namespace zevolib {

// The entry's path.
std::string loginItemFile(const std::string& bundleId);

// True when the entry exists and is not disabled (neither "Hidden=true" nor
// "X-GNOME-Autostart-enabled=false" in its [Desktop Entry] group). A missing
// entry is "off".
bool loginItemEnabled(const std::string& bundleId);

// Writes an enabled entry that starts the bundle's program (Contents/MacOS/
// <CFBundleExecutable>) without arguments. When the bundle cannot be read, an
// existing entry is re-enabled as it stands. False when nothing could be written.
bool enableLoginItem(const std::string& bundleId, const std::string& bundlePath);

// Marks an existing entry "Hidden=true"; true when there is no entry (off already).
bool disableLoginItem(const std::string& bundleId);

// The stand-in for the login-item switch: enable or disable as above.
bool setLoginItemEnabled(const std::string& bundleId, bool enabled, const std::string& bundlePath);

}  // namespace zevolib
