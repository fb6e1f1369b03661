#pragma once
// A virtual clock for the plug-in's log time: tests move it on by hand, so that
// the once-a-second refresh of the time text is seen without waiting.
//
// Promises: while a VirtualLogClock lives, the log reads its monotonic seconds and
// calendar time (both start at the values given, and move only through advance);
// the destructor gives the log its real clocks back. advance may be called from
// any thread.
// Requires: one at a time per process.

#include <atomic>
#include <ctime>
#include <string>

#include "webcam/log.h"

namespace Vesto {
namespace testing {

class VirtualLogClock {
 public:
  explicit VirtualLogClock(std::time_t calendar = 1700000000) {
    calendar_ = calendar;
    millis_ = 1000000;
    setLogClocks({&monotonic, &calendarTime});
  }
  ~VirtualLogClock() { setLogClocks({}); }
  VirtualLogClock(const VirtualLogClock&) = delete;
  VirtualLogClock& operator=(const VirtualLogClock&) = delete;

  // Moves both clocks on by `milliseconds` (the calendar by whole seconds passed).
  void advance(long milliseconds) {
    long before = millis_.fetch_add(milliseconds);
    calendar_ += (before + milliseconds) / 1000 - before / 1000;
  }

  // Sets the calendar time alone (as when the system clock is set).
  void setCalendar(std::time_t calendar) { calendar_ = calendar; }

  // The time text the log shows for the calendar time now: ctime_r's text
  // without its newline.
  static std::string text() {
    std::time_t now = calendar_;
    char buffer[26] = {};
    ctime_r(&now, buffer);
    return std::string(buffer, 24);
  }

 private:
  static double monotonic() { return static_cast<double>(millis_.load()) / 1000.0; }
  static std::time_t calendarTime() { return calendar_.load(); }

  static inline std::atomic<long> millis_{0};
  static inline std::atomic<std::time_t> calendar_{0};
};

}  // namespace testing
}  // namespace Vesto
