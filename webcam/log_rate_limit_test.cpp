// Lines that could come with every frame, at most one a second with a count.
#include "webcam/log_rate_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LogRateLimit, OneLineASecondCarryingWhatItStoodFor) {
  double now = 100.0;
  Vesto::LogRateLimit limit(1.0, [&now] { return now; });
  struct Step {
    double at;
    uint64_t expected;
  } steps[] = {
      {100.0, 1},                                          // the first at once
      {100.1, 0}, {100.5, 0}, {100.99, 0},                 // counted
      {101.0, 4},                                          // a second later: itself and the three
      {101.2, 0},
      {109.0, 2},                                          // however long after
      {109.0, 0},
  };
  for (const auto& step : steps) {
    now = step.at;
    EXPECT_EQ(limit.occurrence(), step.expected) << step.at;
  }
}

TEST(LogRateLimit, TheSuffixNamesTheCountOnlyWhenThereIsOne) {
  EXPECT_EQ(Vesto::timesSuffix(0), "");
  EXPECT_EQ(Vesto::timesSuffix(1), "");
  EXPECT_EQ(Vesto::timesSuffix(17), " (17 times since the last such line)");
}

}  // namespace
