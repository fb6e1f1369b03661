/*
 * Builds the smallest directory tree that can pass for an application bundle, with the property
 * list text made in memory and then written out through writeFile.
 */
#include "testing/bundle_writer.h"

#include "testing/files.h"

namespace zevo::testing {

std::string infoPlist(const PlistEntries& entries) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n";
  // Repeated keys are not merged; each entry adds its own pair.
  for (const auto& [key, value] : entries) text += "<key>" + key + "</key><string>" + value + "</string>\n";
  return text + "</dict></plist>\n";
}

// Folders that exist already are kept, so a second call replaces only Info.plist.
std::filesystem::path writeBundle(const std::filesystem::path& bundle, const PlistEntries& entries) {
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  std::filesystem::create_directories(bundle / "Contents/Resources");
  writeFile(bundle / "Contents/Info.plist", infoPlist(entries));
  return bundle;
}

}  // namespace zevo::testing
