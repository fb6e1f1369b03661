#pragma once
// SyslogSystemLog: SystemLog over syslog(3), ident "ZEVOLauncher", and optionally
// an echo of each line to a file descriptor (standard error in headless mode and
// whenever standard error is a terminal).
//
// Promises: thread-safe; each line reaches syslog as one message and the echo as
// one whole line ending in a line feed, never interleaved with another line of
// this log. Lines are passed as data, never as a format.
// Requires: one instance per process (syslog's ident is process-wide); an echo
// fd stays open for the object's life (the object does not close it).

#include <mutex>
#include <string>
#include <unistd.h>

#include "launcher/platform/system_log.h"

namespace zevo {

class SyslogSystemLog final : public SystemLog {
 public:
  struct Options {
    bool toSyslog = true;
    int echoFd = -1;  // -1: no echo
  };
  static constexpr const char* kIdent = "ZEVOLauncher";

  // The launcher's choice: echo to standard error when headless or when it is a
  // terminal.
  static Options forLauncher(bool headless);

  explicit SyslogSystemLog(Options options);
  ~SyslogSystemLog() override;
  SyslogSystemLog(const SyslogSystemLog&) = delete;
  SyslogSystemLog& operator=(const SyslogSystemLog&) = delete;

  void write(const std::string& line) override;

 private:
  const Options options_;
  std::mutex mutex_;
};

}  // namespace zevo
