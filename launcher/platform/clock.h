#pragma once
// Clock: the local date and time of day, for dates shown to people (the log's
// lines). Nothing is timed by it: timers and waits run on the run loop's monotonic
// clock, which a change of the wall clock does not move.
// Promises: thread-safe.

namespace zevo {

class Clock {
 public:
  // A moment as the local calendar and clock show it.
  struct LocalTime {
    int year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;
    int second = 0;
    long utcOffsetSeconds = 0;  // local time minus UTC
  };

  virtual ~Clock() = default;
  virtual LocalTime localNow() const = 0;
};

}  // namespace zevo
