#pragma once
// Settings: the values fixed when the launcher is built, each (where it has one)
// overridable from the environment so that tests and demos can run side by side.

#include <chrono>
#include <cstdint>
#include <string>

namespace zevo {

struct Settings {
  std::string clientBundleId;
  std::string launcherBundleId;
  std::uint16_t linkPort = 55555;      // ZEVO_LINK_PORT
  std::string webHost;                 // ZEVO_WEB_HOST: the organisation directory
  std::string helpHost;                // ZEVO_HELP_HOST
  std::string supportEmail;
  std::string postUpdateFile;          // ZEVO_POST_UPDATE_FILE
  std::string greeting;                // what a client sends first
  std::string greetingAnswer;          // what the launcher answers (a CR follows)
  // How long a download in front of the user may take in all.
  std::chrono::seconds foregroundDownloadDeadline{std::chrono::minutes(30)};  // ZEVO_DOWNLOAD_DEADLINE_SECONDS

  // The built-in values, without looking at the environment.
  static Settings defaults();
  // The built-in values with the environment's overrides applied. A malformed
  // ZEVO_LINK_PORT or ZEVO_DOWNLOAD_DEADLINE_SECONDS is ignored (the default
  // stays) and reported in `warning`.
  static Settings fromEnvironment(std::string* warning = nullptr);
};

}  // namespace zevo
