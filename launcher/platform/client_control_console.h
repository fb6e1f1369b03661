#pragma once
// ClientControlConsole: while it lives, the console lines of the launcher's
// built-in client-control functions (zevolib's system console: launch lines,
// front-end hooks that failed, profile-file problems) go to the launcher's system
// log, so they reach syslog and, where the launcher echoes its system log
// (headless, or standard error a terminal), standard error. Without it they go to
// syslog alone, as they do in libZEVOLib.
//
// Requires: one instance at a time, made by the composition root; `log` outlives
// it (the destructor gives the console back to syslog).

namespace zevo {

class SystemLog;

class ClientControlConsole {
 public:
  explicit ClientControlConsole(SystemLog& log);
  ~ClientControlConsole();
  ClientControlConsole(const ClientControlConsole&) = delete;
  ClientControlConsole& operator=(const ClientControlConsole&) = delete;
};

}  // namespace zevo
