#include "zevolib/plugin_environment.h"

#include <filesystem>
#include <system_error>

namespace zevolib {
namespace {

const char kPluginPath[] = "SQUEAK_PLUGIN_PATH";

// Whether `entry` is "name=..." (with any value, the empty one too).
bool isEntryOf(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string bundlePluginDirectory(const std::string& bundlePath) {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(bundlePath) / "Contents/PlugIns", error);
  if (error || !std::filesystem::is_directory(dir, error)) return "";
  return withoutTrailingSlashes(dir.lexically_normal().string()) + "/";
}

std::vector<std::string> withPluginDirectory(const std::vector<std::string>& environment,
                                             const std::string& pluginDirectory) {
  const std::string pluginPath = kPluginPath;
  const std::string same = withoutTrailingSlashes(pluginDirectory);
  std::vector<std::string> result;
  std::string path = pluginDirectory;
  for (const std::string& entry : environment) {
    if (isEntryOf(entry, pluginPath)) {
      const std::string list = entry.substr(pluginPath.size() + 1);
      size_t start = 0;
      while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        if (!item.empty() && withoutTrailingSlashes(item) != same) path += ":" + item;
        start = end + 1;
      }
      continue;
    }
    result.push_back(entry);
  }
  result.push_back(pluginPath + "=" + path);
  return result;
}

}  // namespace zevolib
