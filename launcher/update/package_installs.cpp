/*
 * Builds the PackageInstall descriptions for client and launcher packages without touching the
 * disk; the package installer carries them out. Both name the client bundle as the target and
 * differ in the unpack directory, the clean-up and the files that must exist afterwards. Only the
 * client variant can refuse, when the version is unfit for a file name.
 */
#include "launcher/update/package_installs.h"

#include "launcher/text/text_format.h"

namespace zevo {

namespace {

constexpr const char* kClientUnpackDirectory = "Contents/Resources";
constexpr const char* kRelauncher = "relaunch";

// `path` relative to `base` when it lies inside it ("" for base itself).
std::optional<std::string> relativeInside(const std::string& base, const std::string& path) {
  std::string prefix = base;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (path == prefix) return std::string();
  // The added slash makes the match end at a path component: "/A/ZEVO.app2/x" does not count as
  // inside "/A/ZEVO.app".
  prefix += '/';
  if (!path.starts_with(prefix)) return std::nullopt;
  return path.substr(prefix.size());
}

}  // namespace

std::string imageStem(const std::string& version) { return formatText("ZEVO-V%@", {version}); }

std::optional<PackageInstall> clientPackageInstall(const std::string& archive, const std::string& clientBundle,
                                                   const std::string& version, std::string* error) {
  // The version becomes part of a file name: "1.2/4" would give "ZEVO-V1.2/4.image", a file in
  // another directory. `error` is written without a null check, so callers must pass a string.
  if (version.empty() || version == "." || version == ".." || version.find('/') != std::string::npos ||
      version.find('\0') != std::string::npos) {
    *error = formatText("The offered version \"%@\" cannot name an image file", {version});
    return std::nullopt;
  }
  const std::string stem = imageStem(version);
  const std::string shortVersion = formatText("ZEVO %@", {version});
  PackageInstall install;
  install.archivePath = archive;
  install.bundlePath = clientBundle;
  install.unpackInto = kClientUnpackDirectory;
  install.prune = PackagePruneRule{{"changes", "image"}, stem};
  install.infoPlistStrings = {{"CFBundleShortVersionString", shortVersion},
                              {"CFBundleGetInfoString", shortVersion},
                              {"SqueakImageName", stem + ".image"}};
  // Relative to the bundle, not to the unpack directory: "Contents/Resources/ZEVO-V1.2.3.image"
  // for version 1.2.3.
  install.requiredFiles = {std::string(kClientUnpackDirectory) + "/" + stem + ".image"};
  return install;
}

PackageInstall launcherPackageInstall(const std::string& archive, const std::string& clientBundle,
                                      const std::string& launcherBundle, const std::string& program) {
  PackageInstall install;
  install.archivePath = archive;
  install.bundlePath = clientBundle;
  install.unpackInto = "";
  // A launcher outside the client bundle, or a path equal to it, adds no required files.
  if (std::optional<std::string> inside = relativeInside(clientBundle, launcherBundle); inside && !inside->empty()) {
    const std::string programs = *inside + "/Contents/MacOS/";
    // With an empty program name the path would name the MacOS directory itself, so that
    // requirement is dropped and only the relauncher's stays.
    if (!program.empty()) install.requiredFiles.push_back(programs + program);
    install.requiredFiles.push_back(programs + kRelauncher);
  }
  return install;
}

}  // namespace zevo
