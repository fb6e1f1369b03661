/*
 * Reads the clock under two time zones set through TZ and compares the offsets and the times of
 * day; the fixture puts the variable back afterwards.
 */
#include "launcher/platform/posix_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>

namespace zevo {
namespace {

class PosixClockZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    // localtime_r() need not look at TZ again by itself, so tzset() follows each change.
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
};

TEST_F(PosixClockZone, LocalTimeFollowsTheTimeZone) {
  zone("UTC");
  const Clock::LocalTime utc = PosixClock().localNow();
  EXPECT_EQ(utc.utcOffsetSeconds, 0);
  // In POSIX TZ strings the sign is reversed: minus means east of UTC.
  zone("XYZ-5:30");  // five and a half hours east of UTC, no daylight saving
  const Clock::LocalTime east = PosixClock().localNow();
  EXPECT_EQ(east.utcOffsetSeconds, 5 * 3600 + 1800);
  // The day may differ between the zones: 23:00 UTC is 1380 and 04:30 is 270, a difference of
  // -1110, which wraps to 330.
  const int utcMinutes = utc.hour * 60 + utc.minute, eastMinutes = east.hour * 60 + east.minute;
  // The two readings may straddle a minute.
  EXPECT_NEAR(((eastMinutes - utcMinutes) % 1440 + 1440) % 1440, 330, 1);
  EXPECT_GE(utc.year, 2024);
  EXPECT_GE(utc.month, 1);
  EXPECT_LE(utc.month, 12);
}

}  // namespace
}  // namespace zevo
