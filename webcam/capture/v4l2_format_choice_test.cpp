/*
 * Checks the choice of format, interval and size against small hand-made offers, with no device
 * involved. Tables hold the cases that differ only in numbers, and each case carries a label that
 * is printed on failure. Intervals are mostly asked for slightly below their nominal length, at
 * 0.999 of it, so that the nominal fraction counts as not shorter.
 */
#include "webcam/capture/v4l2_format_choice.h"

#include <gtest/gtest.h>

namespace Vesto {
namespace capture {
namespace {

constexpr double k30 = 1.0 / 30, k15 = 1.0 / 15, k10 = 1.0 / 10, k5 = 1.0 / 5;

// The fourcc stays 0 because chooseFormat does not look at it.
FormatCandidate fmt(PixelFormat f, int w, int h, double fastest) { return {0, f, w, h, fastest}; }

// All rows but one expect index 1, so a chooser that simply kept the first offer would fail. In
// the last row both sizes are larger than 640x360 and both are 4:3, so area decides: 800x600 is
// 249600 pixels away, 1600x1200 is 1689600.
TEST(ChooseFormat, TableOfDeviceOffers) {
  struct Case {
    const char* what;
    std::vector<FormatCandidate> offers;
    int w, h;
    double interval;
    std::size_t expected;
  } cases[] = {
      {"exact size beats a larger one",
       {fmt(PixelFormat::kYUYV, 1280, 720, k30), fmt(PixelFormat::kYUYV, 640, 480, k30)}, 640, 480, k30 * 0.999, 1},
      {"cheaper conversion wins among equals",
       {fmt(PixelFormat::kMJPEG, 640, 480, k30), fmt(PixelFormat::kYUYV, 640, 480, k30)}, 640, 480, k30 * 0.999, 1},
      {"reaching the rate beats a cheaper conversion",
       {fmt(PixelFormat::kYUYV, 1280, 720, k10), fmt(PixelFormat::kMJPEG, 1280, 720, k30)}, 1280, 720, k30 * 0.999, 1},
      {"a slow format is fine when the rate asked is low",
       {fmt(PixelFormat::kMJPEG, 1280, 720, k30), fmt(PixelFormat::kYUYV, 1280, 720, k10)}, 1280, 720, k10 * 0.999, 1},
      {"scaling down beats scaling up",
       {fmt(PixelFormat::kYUYV, 320, 240, k30), fmt(PixelFormat::kYUYV, 1920, 1080, k30)}, 640, 480, k30, 1},
      {"nearest larger size",
       {fmt(PixelFormat::kYUYV, 1920, 1080, k30), fmt(PixelFormat::kYUYV, 800, 600, k30)}, 640, 480, k30, 1},
      {"unknown rate counts as fast enough",
       {fmt(PixelFormat::kNV12, 640, 480, 0), fmt(PixelFormat::kBGRA, 640, 480, k5)}, 640, 480, k30, 0},
      {"the requested proportions beat a nearer size of others",
       {fmt(PixelFormat::kYUYV, 640, 480, k30), fmt(PixelFormat::kYUYV, 1280, 720, k30)}, 640, 360, k30, 1},
      {"the requested proportions beat a faster mode of others",
       {fmt(PixelFormat::kYUYV, 800, 600, k30), fmt(PixelFormat::kYUYV, 1280, 720, k10)}, 640, 360, k30, 1},
      {"1366x768 counts as 16:9",
       {fmt(PixelFormat::kYUYV, 1024, 768, k30), fmt(PixelFormat::kYUYV, 1366, 768, k30)}, 1280, 720, k30, 1},
      {"cropping a larger picture beats scaling a smaller one up",
       {fmt(PixelFormat::kYUYV, 640, 360, k30), fmt(PixelFormat::kYUYV, 1280, 960, k30)}, 1280, 720, k30, 1},
      {"only other proportions: the nearest",
       {fmt(PixelFormat::kYUYV, 1600, 1200, k30), fmt(PixelFormat::kYUYV, 800, 600, k30)}, 640, 360, k30, 1},
  };
  for (const auto& c : cases) {
    const auto chosen = chooseFormat(c.offers, c.w, c.h, c.interval);
    // Stops the test here, since the next line reads the optional.
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(*chosen, c.expected) << c.what;
  }
  // With no offers there is nothing to fall back on, and the result is empty.
  EXPECT_FALSE(chooseFormat({}, 640, 480, k30));
}

Fraction f(std::uint32_t n, std::uint32_t d) { return {n, d}; }

TEST(ChooseInterval, AListedIntervalIsTheDriversOwnFraction) {
  IntervalOffer listed;
  listed.kind = IntervalOffer::Kind::kDiscrete;
  // 1001/24000 (about 0.0417 s) belongs between 1/30 and 1/15 but stands last, so the choice
  // cannot lean on a sorted list.
  listed.discrete = {f(1, 30), f(1, 15), f(1, 5), f(1001, 24000)};
  struct Case {
    double fps;
    Fraction expected;
  } cases[] = {
      {30, f(1, 30)},        // not 33333/1000000
      {15, f(1, 15)},        // not 66667/1000000
      {10, f(1, 5)},         // nothing between: the next longer one, never faster
      {23.976, f(1001, 24000)},
      {1, f(1, 5)},          // slower than offered: the slowest
      {240, f(1, 30)},       // faster than offered: the fastest not shorter is none, so 1/30
  };
  for (const auto& c : cases) {
    // For 10 fps this asks for 0.0999 s, and of the listed intervals only 1/5 is that long. For
    // 240 fps it asks for about 0.0042 s, which every listed interval exceeds, so the shortest,
    // 1/30, is taken.
    const auto chosen = chooseInterval(listed, 0.999 / c.fps);
    ASSERT_TRUE(chosen) << c.fps;
    // Both terms are compared, not the seconds, so an equal but rewritten fraction such as 2/60
    // would not pass.
    EXPECT_EQ(chosen->numerator, c.expected.numerator) << c.fps;
    EXPECT_EQ(chosen->denominator, c.expected.denominator) << c.fps;
  }
  // A default offer has kind kNone and an empty list, which means no interval at all.
  EXPECT_FALSE(chooseInterval(IntervalOffer{}, 0.1));
  EXPECT_DOUBLE_EQ(fastestInterval(listed), 1.0 / 30);
}

TEST(ChooseInterval, RangesGiveTheirStepsOrASimpleFraction) {
  IntervalOffer stepwise;
  stepwise.kind = IntervalOffer::Kind::kStepwise;
  stepwise.rangeMin = f(1, 60);
  stepwise.rangeMax = f(1, 1);
  stepwise.rangeStep = f(1, 120);
  // 0.999 / 15 s lies between 7/120 and 8/120: the first step not shorter.
  EXPECT_EQ(*chooseInterval(stepwise, 0.999 / 15), f(1, 15));
  // 0.05 s is exactly four steps above the minimum (2/120 + 4/120); rounding in the division must
  // not push it on to 7/120.
  EXPECT_EQ(*chooseInterval(stepwise, 0.05), f(1, 20));
  EXPECT_EQ(*chooseInterval(stepwise, 0.001), f(1, 60));  // clamped to the range
  EXPECT_EQ(*chooseInterval(stepwise, 5.0), f(1, 1));

  IntervalOffer continuous;
  continuous.kind = IntervalOffer::Kind::kContinuous;
  continuous.rangeMin = f(1, 60);
  continuous.rangeMax = f(2, 1);
  // The step is filled in but must have no effect for a continuous range.
  continuous.rangeStep = f(1, 1);
  EXPECT_EQ(*chooseInterval(continuous, 0.999 / 15), f(1, 15));
  EXPECT_EQ(*chooseInterval(continuous, 0.999 / 24), f(1, 24));
  // The window runs from 1.4985 to about 1.5007 s: no whole number of seconds lies in it, and with
  // denominator 2 the numerator 3 does.
  EXPECT_EQ(*chooseInterval(continuous, 0.999 * 1.5), f(3, 2));
  // Below the range, so its lower end comes back unchanged.
  EXPECT_EQ(*chooseInterval(continuous, 0.0001), f(1, 60));
  EXPECT_DOUBLE_EQ(fastestInterval(continuous), 1.0 / 60);
}

TEST(SimplestFraction, SmallestDenominatorInTheWindow) {
  EXPECT_EQ(simplestFraction(0.0666, 0.0667), f(1, 15));
  EXPECT_EQ(simplestFraction(0.5, 0.5), f(1, 2));
  EXPECT_EQ(simplestFraction(0.333, 0.334), f(1, 3));
  // 100/2997 lies about 3e-11 above the upper end, so it is accepted through the comparison slack.
  EXPECT_EQ(simplestFraction(0.0333666, 0.0333667), f(100, 2997));
  // A window of no width must still find the fraction it was made from.
  EXPECT_EQ(simplestFraction(1001.0 / 30000, 1001.0 / 30000), f(1001, 30000));
  // No denominator up to a million reaches down to a nanosecond, so this takes the microsecond
  // fallback; the test asks only for a usable fraction that is not zero.
  const Fraction tiny = simplestFraction(1e-9, 1.0015e-9);
  EXPECT_GE(tiny.numerator, 1u);
  EXPECT_GT(tiny.denominator, 0u);
}

TEST(FitToRange, ClampsAndSnapsToSteps) {
  EXPECT_EQ(fitToRange(640, 16, 1920, 8), 640);
  // 643 lies 3 above a step and 5 below the next, so it goes down; from 644 on it would go up to
  // 648.
  EXPECT_EQ(fitToRange(643, 16, 1920, 8), 640);
  EXPECT_EQ(fitToRange(5000, 16, 1920, 8), 1920);
  EXPECT_EQ(fitToRange(1, 16, 1920, 8), 16);
  EXPECT_EQ(fitToRange(1919, 16, 1918, 8), 1912);  // the last step inside the range
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
