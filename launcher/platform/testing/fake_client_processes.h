#pragma once
// FakeClientProcesses: ClientProcesses for tests, with no process behind it. A
// launch is recorded and (unless `launchStartsClient` is false) makes the client
// run, as a client launched by the launcher (`launched`; a client the test makes
// run by setting `running` alone is somebody else's); a forced quit is recorded,
// answered with `forceQuitAccepted` and, when accepted, ends the client. Bundle
// paths, Info.plist strings and the login item are plain fields the test presets
// and reads; `onLaunch` lets a test look at the moment of a launch.
// Requires: one thread at a time.

#include <functional>
#include <map>
#include <utility>

#include "launcher/platform/client_processes.h"

namespace zevo::testing {

class FakeClientProcesses final : public ClientProcesses {
 public:
  bool clientRunning() override { return running; }
  bool launchedClientRunning() override { return running && launched; }
  int runningClientPid() override { return running ? pid : 0; }
  bool launchClient(const std::vector<std::string>& arguments) override {
    if (onLaunch) onLaunch();
    launches.push_back(arguments);
    if (launchStartsClient) running = launched = true;
    return launchSucceeds;
  }
  bool forceQuitClient() override {
    ++forceQuits;
    if (!running) return true;
    if (forceQuitAccepted) running = launched = false;
    return forceQuitAccepted;
  }
  std::optional<std::string> clientBundlePath() override { return clientBundle; }
  std::optional<std::string> launcherBundlePath() override { return launcherBundle; }
  std::optional<std::string> bundleInfoString(const std::string& bundlePath, const std::string& key) override {
    auto it = infoStrings.find({bundlePath, key});
    if (it == infoStrings.end()) return std::nullopt;
    return it->second;
  }
  int launcherPid() override { return ownPid; }
  bool startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                     int linkSocket) override {
    detachedStarts.emplace_back(executable, arguments);
    detachedLinkSockets.push_back(linkSocket);
    return startDetachedSucceeds;
  }
  bool loginItemEnabled() override { return loginItem; }
  bool setLoginItemEnabled(bool enabled) override {
    if (!loginItemWritable) return false;
    loginItem = enabled;
    return true;
  }
  std::string loginItemLocation() override { return loginItemFile; }
  unsigned userId() override { return uid; }

  bool running = false;
  bool launched = false;  // the running client is one launchClient started
  int pid = 4242;
  int ownPid = 4100;
  bool launchStartsClient = true;
  bool launchSucceeds = true;
  bool forceQuitAccepted = true;
  std::vector<std::vector<std::string>> launches;  // the arguments of every launch
  std::function<void()> onLaunch;                   // runs at each launch, before it counts
  int forceQuits = 0;
  std::optional<std::string> clientBundle = "/Applications/ZEVO.app";
  std::optional<std::string> launcherBundle =
      "/Applications/ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app";
  std::map<std::pair<std::string, std::string>, std::string> infoStrings;  // (bundle, key) -> value
  std::vector<std::pair<std::string, std::vector<std::string>>> detachedStarts;
  bool startDetachedSucceeds = true;
  std::vector<int> detachedLinkSockets;  // the link socket handed to each detached start (-1: none)
  bool loginItem = false;
  bool loginItemWritable = true;
  std::string loginItemFile = "/home/user/.config/autostart/launcher.desktop";
  unsigned uid = 1000;
};

}  // namespace zevo::testing
