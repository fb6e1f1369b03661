#pragma once
// Log: where the launcher's parts report. log() and DebugLog() take a message
// format and its arguments (formatText); every message reaches the system log, and
// a kept one (every normal one, a debug one only while debug logging is on) also
// the log window and the log file. Console() writes a diagnostic to the system log
// only (the "system console"). Show() brings the log window to the front.
//
// ZNLog is the launcher's log; benchmarks and fuzz targets may hand the parts a
// lighter one. Parts are given a Log& by whoever builds them.
// Requires: main thread only, except Console(), which may be called from any thread.

#include <initializer_list>
#include <string_view>

#include "launcher/text/text_format.h"

namespace zevo {

class Log {
 public:
  virtual ~Log() = default;

  // The common body of log() and DebugLog() (log:args:debug:).
  virtual void logArgs(std::string_view format, std::initializer_list<FormatArg> args, bool debug) = 0;
  virtual void Console(std::string_view format, std::initializer_list<FormatArg> args = {}) = 0;
  virtual void Show() = 0;

  void log(std::string_view format, std::initializer_list<FormatArg> args = {}) { logArgs(format, args, false); }
  void DebugLog(std::string_view format, std::initializer_list<FormatArg> args = {}) { logArgs(format, args, true); }
};

}  // namespace zevo
