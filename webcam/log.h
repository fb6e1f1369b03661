#pragma once
// The plug-in's own log: one stream, `verr`, switchable between standard error
// and a log file, written in three line shapes (each begins with a newline that
// flushes the line before it):
//   info line   vLog() << ...       "\n" time " :  " message
//   error line  vLogError() << ...  "\n" time message
//   trace line  vLogTrace() << ...  "\n" message
//
// Promises:
// - A line is written whole: a LogLine holds the log's lock from its creation to
//   the end of the full expression, so lines from the VM thread and the capture
//   threads never interleave. The lock is the innermost of the plug-in: callers
//   may hold a channel's or the pool's mutex while logging, never the reverse.
// - The time text is the cached one, refreshed by the log itself: a line with the
//   time that is written a second or more (on the monotonic clock) after the last
//   refresh refreshes it first, under the log's lock. So the time of a line is
//   never more than a second old when it is written, and no clock is read for a
//   line but that one monotonic reading. The text is empty before the first line
//   with the time. Nothing is asked of the VM (a stock VM has no tickees).
// - The log objects are never destroyed, so they may be used from static
//   destructors (the buffer pool's).
// Requires: nothing; before vInitLogging everything written is lost.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>

namespace Vesto {

// The log stream and the stream that swallows everything. Write to them only
// through LogLine (or while holding logMutex()).
std::ostream& verr();
std::ostream& vnull();
std::recursive_mutex& logMutex();

// One line being written. Chain values onto it with <<; a null C text prints as
// "(null)". A line that is filtered out writes nothing at all.
class LogLine {
 public:
  enum class Shape { Info, Error, Trace };
  LogLine(std::ostream* stream, Shape shape);  // null stream: discard
  LogLine(LogLine&&) = default;
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  template <class T>
  LogLine& operator<<(const T& value) {
    if (stream_) *stream_ << value;
    return *this;
  }
  LogLine& operator<<(const char* text);
  LogLine& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (stream_) *stream_ << manipulator;
    return *this;
  }
  LogLine& operator<<(char* text) { return *this << static_cast<const char*>(text); }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  std::ostream* stream_;
};

// Info line at the current verbosity: always written.
LogLine vLog();
// Info line at `level`: written when level <= gVerbosity, else discarded.
LogLine vLog(int32_t level);
LogLine vLogError();
LogLine vLogTrace();

// Switches the destination; see vLogToFile in plugin_api.h.
void vLogToFile(const std::string& fileName);

// The clocks of the time text: the monotonic clock in seconds (whether a second
// has passed) and the calendar time (the text). Null members: the real clocks.
// Setting them forgets the cached text's age, so the next line refreshes it.
struct LogClocks {
  double (*monotonicSeconds)() = nullptr;
  std::time_t (*calendarTime)() = nullptr;
};
void setLogClocks(LogClocks clocks);

}  // namespace Vesto
