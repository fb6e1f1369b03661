#pragma once
// ClientProcesses: the client application's processes and bundle, the launcher's
// own bundle, other programs the launcher starts, and the launcher's login item.
// Everything the logic asks of process control goes through here, so tests can
// hand it a fake; the production one is backed by the client-control library.
//
// Promises: launches are detached (own session, reaped in the background, no shell
// in between, arguments handed over unchanged); nothing blocks for long.
// Requires: main thread only.

#include <optional>
#include <string>
#include <vector>

namespace zevo {

class ClientProcesses {
 public:
  virtual ~ClientProcesses() = default;

  // --- the client application
  // True when at least one process of the client runs (zevolib_zevo_running),
  // a client launched by launchClient from the moment the launch returns until it
  // has ended, however late /proc shows it as the client.
  virtual bool clientRunning() = 0;
  // True while a client this launcher launched has not ended.
  virtual bool launchedClientRunning() = 0;
  // The highest pid among the client's processes, 0 when none runs.
  virtual int runningClientPid() = 0;
  // Starts the client with `arguments` (zevolib_launch_zevo_app); true when it started.
  virtual bool launchClient(const std::vector<std::string>& arguments) = 0;
  // Kills the client's last listed process (zevolib_quit_zevo_app); true when the
  // kill was accepted or no client runs.
  virtual bool forceQuitClient() = 0;
  // The client bundle's path (zevolib_zevo_app_path), nothing when it cannot be found.
  virtual std::optional<std::string> clientBundlePath() = 0;

  // --- bundles
  // The launcher's own bundle, nothing when the program runs outside one.
  virtual std::optional<std::string> launcherBundlePath() = 0;
  // The string under `key` in the bundle's Info.plist, nothing when there is none.
  virtual std::optional<std::string> bundleInfoString(const std::string& bundlePath, const std::string& key) = 0;
  // The launcher's own process id.
  virtual int launcherPid() = 0;

  // --- other programs
  // Starts a stand-alone executable (not a bundle) detached, with `arguments`
  // after its path; true when it started. `linkSocket` (>= 0) is a listening
  // socket the program gets too (see zevolib::launchExecutable).
  virtual bool startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                             int linkSocket) = 0;

  // --- the launcher's login item (start at log-in)
  // True while the login item exists and is enabled; a missing one is off.
  virtual bool loginItemEnabled() = 0;
  // Writes an enabled item for the launcher's bundle, or disables the item; false
  // when it could not be written.
  virtual bool setLoginItemEnabled(bool enabled) = 0;
  // Where the login item is kept (for the log).
  virtual std::string loginItemLocation() = 0;
  // The numeric id of the user whose processes and login item these are.
  virtual unsigned userId() = 0;
};

}  // namespace zevo
