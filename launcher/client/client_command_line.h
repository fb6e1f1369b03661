#pragma once
// The client's command line: "-start", then either "-zblFile" and the link file,
// or the configured options (split at every single space), "server", "organization",
// "zevroom" and "-hide" as the situation asks, in that order. Pure; no state.

#include <optional>
#include <string>
#include <vector>

namespace zevo {

struct ClientLaunchRequest {
  bool hide = false;                          // start hidden unless a restore state decides
  bool restore = false;                       // take organisation, zevroom, hiding from restoreState
  std::optional<std::string> zblFile;         // a link file: nothing else is passed
  std::optional<std::string> restoreState;    // the restore state in force
  // The configuration as last refreshed.
  std::string options;
  std::string server;
  std::string organization;
  std::string zevroom;
};

struct ClientCommandLine {
  std::vector<std::string> arguments;
  std::vector<std::string> debugLines;  // what building it reports, in order
};

ClientCommandLine buildClientCommandLine(const ClientLaunchRequest& request);

}  // namespace zevo
