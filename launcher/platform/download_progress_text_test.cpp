// The words of a download's progress: amounts, times left, and the meter's line
// with and without a total, before and after a rate is known, after a resume.
#include "launcher/platform/download_progress_text.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

using std::chrono::milliseconds;

TEST(DownloadProgressText, AmountsAndTimesLeft) {
  struct Amount {
    std::int64_t bytes;
    const char* text;
  };
  for (const Amount& a : {Amount{0, "0 bytes"}, Amount{999, "999 bytes"}, Amount{1000, "1.0 kB"},
                          Amount{12400, "12.4 kB"}, Amount{999949, "999.9 kB"}, Amount{999950, "1.0 MB"},
                          Amount{12'400'000, "12.4 MB"}, Amount{48'000'000, "48.0 MB"},
                          Amount{1'234'567'890, "1.2 GB"}, Amount{-5, "0 bytes"}})
    EXPECT_EQ(byteAmountText(a.bytes), a.text) << a.bytes;
  struct Left {
    std::int64_t seconds;
    const char* text;
  };
  for (const Left& l : {Left{0, "0 s"}, Left{8, "8 s"}, Left{59, "59 s"}, Left{60, "1 min"}, Left{200, "3 min 20 s"},
                        Left{3600, "1 h"}, Left{3900, "1 h 5 min"}, Left{3959, "1 h 5 min"}})
    EXPECT_EQ(timeLeftText(l.seconds), l.text) << l.seconds;
}

TEST(DownloadProgressText, TheMeterGivesBytesRateAndTimeLeft) {
  const auto t0 = DownloadProgressMeter::Clock::time_point{} + std::chrono::hours(1);
  DownloadProgressMeter meter;
  EXPECT_EQ(meter.text(), "");

  // A resume from 12 MB: those bytes are in hand, but the rate counts only what
  // arrives, 3.1 MB a second.
  meter.add(t0, 12'000'000, 48'000'000);
  EXPECT_EQ(meter.text(), "12.0 MB of 48.0 MB");
  meter.add(t0 + milliseconds(250), 12'775'000, 48'000'000);
  EXPECT_EQ(meter.text(), "12.8 MB of 48.0 MB") << "no rate before half a second";
  meter.add(t0 + milliseconds(1000), 15'100'000, 48'000'000);
  EXPECT_EQ(meter.text(), "15.1 MB of 48.0 MB, 3.1 MB/s, 11 s left");
  // The rate follows the last three seconds: the first one's bytes drop out.
  for (int s = 2; s <= 5; ++s) meter.add(t0 + milliseconds(1000 * s), 15'100'000 + 1'000'000 * (s - 1), 48'000'000);
  EXPECT_EQ(meter.text(), "19.1 MB of 48.0 MB, 1.0 MB/s, 29 s left");

  // Another transfer: fewer bytes start afresh; without a total, bytes and rate.
  meter.add(t0 + milliseconds(6000), 500, -1);
  EXPECT_EQ(meter.text(), "500 bytes");
  meter.add(t0 + milliseconds(8000), 3'000'500, -1);
  EXPECT_EQ(meter.text(), "3.0 MB, 1.5 MB/s");
  meter.reset();
  EXPECT_EQ(meter.text(), "");
}

}  // namespace
}  // namespace zevo
