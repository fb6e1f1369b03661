/*
 * Sends each line to syslog(3) and, when an echo descriptor is set, to that descriptor too, both
 * under one mutex so that both see concurrent lines in the same order.
 */
#include "launcher/platform/syslog_system_log.h"

#include <syslog.h>

#include <cerrno>

namespace zevo {

SyslogSystemLog::Options SyslogSystemLog::forLauncher(bool headless) {
  Options options;
  if (headless || ::isatty(STDERR_FILENO)) options.echoFd = STDERR_FILENO;
  return options;
}

SyslogSystemLog::SyslogSystemLog(Options options) : options_(options) {
  // openlog() may keep the ident pointer instead of copying the text, so the ident must have
  // static storage.
  if (options_.toSyslog) ::openlog(kIdent, LOG_PID, LOG_USER);
}

SyslogSystemLog::~SyslogSystemLog() {
  if (options_.toSyslog) ::closelog();
}

void SyslogSystemLog::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.toSyslog) ::syslog(LOG_NOTICE, "%s", line.c_str());
  if (options_.echoFd >= 0) {
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
      // write(2) may take part of the line, so `done` advances by what was accepted; EINTR retries
      // without advancing.
      ssize_t n = ::write(options_.echoFd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nowhere to report a failing echo
      done += static_cast<std::size_t>(n);
    }
  }
}

}  // namespace zevo
