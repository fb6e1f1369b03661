/*
 * Looks up version strings in the client's and the launcher's bundles, afresh on each call and
 * keeping nothing. A missing bundle path, a missing string or an unreadable image name ends in an
 * empty text, and for the client's version also in a log line.
 */
#include "launcher/client/versions.h"

#include <optional>

#include "launcher/client/image_version.h"
#include "launcher/platform/client_processes.h"
#include "launcher/ui/log.h"

namespace zevo {

Versions::Versions(ClientProcesses& processes, Log& log) : processes_(processes), log_(log) {}

std::string Versions::ZEVOImageVersion() {
  std::optional<std::string> imageName;
  if (std::optional<std::string> app = processes_.clientBundlePath())
    imageName = processes_.bundleInfoString(*app, "SqueakImageName");
  // A missing name skips the parser and ends like an unreadable one.
  if (std::optional<std::string> version = imageName ? versionFromImageName(*imageName) : std::nullopt)
    return *version;
  log_.log("No ZEVO version in the image name %@", {imageName});
  return "";
}

std::string Versions::launcherInfoString(const char* key) {
  std::optional<std::string> bundle = processes_.launcherBundlePath();
  std::optional<std::string> value = bundle ? processes_.bundleInfoString(*bundle, key) : std::nullopt;
  return value.value_or("");
}

std::string Versions::launcherVersion() { return launcherInfoString("CFBundleVersion"); }

std::string Versions::launcherShortVersion() { return launcherInfoString("CFBundleShortVersionString"); }

}  // namespace zevo
