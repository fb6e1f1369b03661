#include "webcam/capture/v4l2_format_choice.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace Vesto {
namespace capture {

std::optional<std::size_t> chooseFormat(const std::vector<FormatCandidate>& candidates, int width,
                                        int height, double minFrameInterval) {
  const long long wantedArea = static_cast<long long>(width) * height;
  auto key = [&](const FormatCandidate& c) {
    int sizeClass = 2;
    if (c.width == width && c.height == height)
      sizeClass = 0;
    else if (c.width >= width && c.height >= height)
      sizeClass = 1;
    const bool fastEnough =
        c.fastestInterval <= 0 || c.fastestInterval <= minFrameInterval * 1.01;
    const long long areaDistance = std::llabs(static_cast<long long>(c.width) * c.height - wantedArea);
    return std::make_tuple(sizeClass, fastEnough ? 0 : 1, areaDistance, conversionRank(c.format));
  };
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].width <= 0 || candidates[i].height <= 0) continue;
    if (!best || key(candidates[i]) < key(candidates[*best])) best = i;
  }
  return best;
}

std::optional<double> chooseInterval(const IntervalOffer& offer, double minFrameInterval) {
  if (offer.discrete.empty()) {
    if (offer.rangeMax <= 0) return std::nullopt;
    return std::clamp(minFrameInterval, offer.rangeMin, offer.rangeMax);
  }
  std::optional<double> notShorter;
  double longest = 0;
  for (double d : offer.discrete) {
    longest = std::max(longest, d);
    if (d >= minFrameInterval * 0.999 && (!notShorter || d < *notShorter)) notShorter = d;
  }
  return notShorter ? *notShorter : longest;
}

int fitToRange(int requested, int min, int max, int step) {
  if (max < min) return min;
  int v = std::clamp(requested, min, max);
  if (step > 1) {
    v = min + ((v - min + step / 2) / step) * step;
    if (v > max) v -= step;
  }
  return v;
}

}  // namespace capture
}  // namespace Vesto
