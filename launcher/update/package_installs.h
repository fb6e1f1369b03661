#pragma once
// The installs of the two kinds of update package, as the package installer is
// asked for them (PackageInstall, package_installer.h).
//
// - A client package holds paths relative to the client bundle's
//   Contents/Resources and unpacks there. Afterwards every "image" or "changes"
//   entry directly in that directory whose name does not contain "ZEVO-V" and the
//   version is deleted (so ZEVO-V1.2.30.image stays beside ZEVO-V1.2.3.image); the
//   Info.plist's CFBundleShortVersionString and CFBundleGetInfoString become
//   "ZEVO <version>" and SqueakImageName "ZEVO-V<version>.image"; and that image
//   must be a regular file, or nothing is installed. The version names a file, so
//   one that is empty or holds "/" (or is "." or "..") is refused.
// - A launcher package holds paths relative to the client bundle's root and
//   unpacks there. When the launcher sits inside that bundle, its program and its
//   relauncher must be regular files afterwards, so the launcher is never
//   relaunched into a bundle without them.

#include <optional>
#include <string>

#include "launcher/platform/update/package_installer.h"

namespace zevo {

// The image name of a client version: "ZEVO-V<version>" (without ".image").
std::string imageStem(const std::string& version);

// The install of the client package `archive` of `version` into `clientBundle`;
// nothing, with the reason in `error`, when the version cannot name an image.
std::optional<PackageInstall> clientPackageInstall(const std::string& archive, const std::string& clientBundle,
                                                   const std::string& version, std::string* error);

// The install of the launcher package `archive` into `clientBundle`, for the
// launcher bundle `launcherBundle` whose program is Contents/MacOS/`program`.
PackageInstall launcherPackageInstall(const std::string& archive, const std::string& clientBundle,
                                      const std::string& launcherBundle, const std::string& program);

}  // namespace zevo
