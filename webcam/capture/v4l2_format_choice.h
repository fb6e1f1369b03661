#pragma once
// Which of a device's formats to ask for, and which frame interval: plain decisions
// over what the device lists, kept apart from the ioctls so they can be tested.
//
// Format: a format offering exactly the requested size wins over one that must be
// scaled down, which wins over any other (scaled up or distorted); among equals,
// one that reaches the requested rate wins, then the size nearest in area, then the
// format cheapest to convert.
// Interval: the shortest listed interval that is not shorter than the one asked
// for; when every listed interval is shorter, the longest; for a range, the asked
// interval clamped into it.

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

struct IntervalOffer {
  std::vector<double> discrete;  // seconds; empty for a range
  double rangeMin = 0;           // for a range (stepwise or continuous)
  double rangeMax = 0;
};

// The interval to ask the driver for; nothing when the offer is empty.
std::optional<double> chooseInterval(const IntervalOffer& offer, double minFrameInterval);

// A frame size the device offers as a range: the requested size clamped into it and
// put on its steps.
int fitToRange(int requested, int min, int max, int step);

}  // namespace capture
}  // namespace Vesto
