#pragma once
// Which of a device's formats to ask for, and which frame interval: plain decisions
// over what the device lists, kept apart from the ioctls so they can be tested.
//
// Format: a format offering exactly the requested size wins over one that must be
// scaled down, which wins over any other (scaled up); among equals, one of the
// requested proportions wins (others lose the edges of their picture, see
// frame_geometry.h), then one that reaches the requested rate, then the size
// nearest in area, then the format cheapest to convert.
// Interval: driver intervals are fractions of a second and are handed back as the
// driver listed them. Of a list, the shortest interval that is not shorter than the
// one asked for; when every listed interval is shorter, the longest. Of a range,
// the asked interval clamped into it: on the range's steps for a stepwise range,
// as the simplest fraction within 0.15% above it for a continuous one.

#include <cstdint>
#include <optional>
#include <vector>

#include "webcam/capture/pixel_format.h"

namespace Vesto {
namespace capture {

struct FormatCandidate {
  std::uint32_t fourcc = 0;
  PixelFormat format = PixelFormat::kBGRA;
  int width = 0;
  int height = 0;
  double fastestInterval = 0;  // seconds; 0 when the device does not say
};

std::optional<std::size_t> chooseFormat(const std::vector<FormatCandidate>& candidates, int width,
                                        int height, double minFrameInterval);

// A frame interval as V4L2 gives it: numerator / denominator seconds.
struct Fraction {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  double seconds() const { return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator; }
  bool operator==(const Fraction&) const = default;
};

struct IntervalOffer {
  enum class Kind { kNone, kDiscrete, kStepwise, kContinuous };
  Kind kind = Kind::kNone;
  std::vector<Fraction> discrete;
  Fraction rangeMin, rangeMax, rangeStep;  // stepwise and continuous
};

// The interval to ask the driver for; nothing when the offer is empty.
std::optional<Fraction> chooseInterval(const IntervalOffer& offer, double minFrameInterval);
// The shortest interval an offer allows, in seconds (0 when it says nothing).
double fastestInterval(const IntervalOffer& offer);
// The fraction with the smallest denominator in [low, high] seconds (0 < low <= high).
Fraction simplestFraction(double low, double high);

// A frame size the device offers as a range: the requested size clamped into it and
// put on its steps.
int fitToRange(int requested, int min, int max, int step);

}  // namespace capture
}  // namespace Vesto
