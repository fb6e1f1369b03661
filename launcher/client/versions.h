#pragma once
// Versions: the installed versions, read from the bundles' Info.plist files each
// time they are asked for (an update may have changed them).
// Requires: main thread only; `processes` and `log` outlive it.

#include <string>

namespace zevo {

class ClientProcesses;
class Log;

class Versions {
 public:
  Versions(ClientProcesses& processes, Log& log);

  // The client's version from its image name (SqueakImageName); empty, with a log
  // line, when the name gives none: any version the update server offers then
  // counts as newer, so an update repairs a client whose image name cannot be read.
  std::string ZEVOImageVersion();
  // The launcher bundle's CFBundleVersion (the update check compares it); empty
  // when it cannot be read.
  std::string launcherVersion();
  // The launcher bundle's CFBundleShortVersionString, the version shown to people
  // (the about box); empty when it cannot be read.
  std::string launcherShortVersion();

 private:
  std::string launcherInfoString(const char* key);

  ClientProcesses& processes_;
  Log& log_;
};

}  // namespace zevo
