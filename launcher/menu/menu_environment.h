#pragma once
// MenuEnvironment: what the status menu's operations need from the launcher and the
// platform. The launcher object fills it with its own fields and operations; tests
// fill it with recording stand-ins.
//
// Requires: every reference outlives the LauncherMenus that uses it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/run_loop.h"
#include "launcher/config/settings.h"
#include "launcher/config/zevo_state.h"

namespace zevo {

class Clock;
class HttpClient;
class Log;
class StatusItem;
class Ui;

struct MenuEnvironment {
  RunLoop& loop;
  Ui& ui;
  Log& log;
  StatusItem& statusItem;
  HttpClient& http;
  const Settings& settings;
  sZEVO& ZEVO;                                   // the client-state record
  bool& debug;                                   // the configuration's debug setting
  bool& showAllUsers;                            // the configuration's showAllUsers setting

  // The link: a line to the client (fields joined with "|"); nothing while died.
  std::function<void(const std::vector<std::string>&)> sendZEVOCommand;
  std::function<bool()> ZEVODied;
  // Start at log-in, as the login item reads back.
  std::function<bool()> startAtLogin;
  // The launcher's version as people see it (CFBundleShortVersionString).
  std::function<std::string()> launcherShortVersion;
  // Re-read and write the configuration file; saveConfig tells whether it was
  // written (a failure has been logged).
  std::function<void()> refreshConfig;
  std::function<bool()> saveConfig;

  // Entry actions that live elsewhere in the launcher; empty ones leave the entry inert.
  std::function<void()> mnuOpenZEVO_Click;
  std::function<void()> mnuRestartZEVO_Click;
  std::function<void()> mnuStartAtLogin_Click;
  std::function<void()> mnuExit_Click;

  // The local time of day (the tool tip says until when do-not-disturb lasts); none:
  // the tool tip gives the time left.
  const Clock* clock = nullptr;
};

}  // namespace zevo
