#include "launcher/platform/posix_clock.h"

#include <chrono>
#include <ctime>

namespace zevo {

Clock::LocalTime PosixClock::localNow() const {
  // Wall time: only ever shown to people as a date, never used to time anything.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.utcOffsetSeconds = tm.tm_gmtoff;
  return t;
}

}  // namespace zevo
