#include "webcam/capture/v4l2_format_choice.h"

#include <gtest/gtest.h>

namespace Vesto {
namespace capture {
namespace {

constexpr double k30 = 1.0 / 30, k15 = 1.0 / 15, k10 = 1.0 / 10, k5 = 1.0 / 5;

FormatCandidate fmt(PixelFormat f, int w, int h, double fastest) { return {0, f, w, h, fastest}; }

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
  };
  for (const auto& c : cases) {
    const auto chosen = chooseFormat(c.offers, c.w, c.h, c.interval);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(*chosen, c.expected) << c.what;
  }
  EXPECT_FALSE(chooseFormat({}, 640, 480, k30));
}

TEST(ChooseInterval, DiscreteAndRangeOffers) {
  IntervalOffer discrete;
  discrete.discrete = {k30, k15, k5};
  EXPECT_DOUBLE_EQ(*chooseInterval(discrete, k10 * 0.999), k5);  // 10 fps: ask 5, never faster
  EXPECT_DOUBLE_EQ(*chooseInterval(discrete, k30 * 0.999), k30);
  EXPECT_DOUBLE_EQ(*chooseInterval(discrete, k15 * 0.999), k15);
  EXPECT_DOUBLE_EQ(*chooseInterval(discrete, 1.0), k5);  // slower than offered: the slowest

  IntervalOffer range;
  range.rangeMin = k30;
  range.rangeMax = 1.0;
  EXPECT_DOUBLE_EQ(*chooseInterval(range, 0.1), 0.1);
  EXPECT_DOUBLE_EQ(*chooseInterval(range, 0.001), k30);
  EXPECT_FALSE(chooseInterval(IntervalOffer{}, 0.1));
}

TEST(FitToRange, ClampsAndSnapsToSteps) {
  EXPECT_EQ(fitToRange(640, 16, 1920, 8), 640);
  EXPECT_EQ(fitToRange(643, 16, 1920, 8), 640);
  EXPECT_EQ(fitToRange(5000, 16, 1920, 8), 1920);
  EXPECT_EQ(fitToRange(1, 16, 1920, 8), 16);
  EXPECT_EQ(fitToRange(1919, 16, 1918, 8), 1912);  // the last step inside the range
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
