/*
 * Picks a format and a frame interval from what a device lists, without talking to the device.
 * Formats are ranked by a tuple compared from left to right; intervals stay exact fractions and
 * are turned into double seconds just for comparing. A result computed from a range goes through
 * reduced(), which brings it back into the 32-bit terms of a Fraction.
 */
#include "webcam/capture/v4l2_format_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <tuple>

#include "webcam/capture/frame_geometry.h"

namespace Vesto {
namespace capture {
namespace {

// Interval comparisons leave room for the rounding of a double.
constexpr double kSlack = 1e-9;

// Halving rounds up, so a term that was not zero never becomes zero.
Fraction reduced(std::uint64_t numerator, std::uint64_t denominator) {
  const std::uint64_t g = std::gcd(numerator, denominator);
  if (g > 1) {
    numerator /= g;
    denominator /= g;
  }
  while (numerator > UINT32_MAX || denominator > UINT32_MAX) {  // cannot be exact: get close
    numerator = (numerator + 1) / 2;
    denominator = (denominator + 1) / 2;
  }
  return {static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)};
}

std::optional<Fraction> chooseFromRange(const IntervalOffer& offer, double wanted) {
  const Fraction& lo = offer.rangeMin;
  const Fraction& hi = offer.rangeMax;
  // A zero denominator or an upper end of zero makes the range unusable, and the caller gets no
  // interval.
  if (lo.denominator == 0 || hi.denominator == 0 || hi.seconds() <= 0) return std::nullopt;
  if (wanted <= lo.seconds() + kSlack) return lo;
  if (wanted >= hi.seconds() - kSlack) return hi;
  const Fraction& step = offer.rangeStep;
  if (offer.kind == IntervalOffer::Kind::kStepwise && step.numerator > 0 && step.denominator > 0) {
    // min + k * step, the first step not shorter than wanted.
    const double k = std::ceil((wanted - lo.seconds()) / step.seconds() - kSlack);
    // For min 1/60, step 1/120 and 0.0666 s wanted, the quotient is about 5.99, so 6 steps: (1 *
    // 120 + 6 * 1 * 60) / (60 * 120) = 480/7200, reduced to 1/15. The slack keeps a quotient a
    // hair above a whole number from costing an extra step.
    const auto steps = static_cast<std::uint64_t>(std::max(0.0, k));
    const std::uint64_t numerator = std::uint64_t{lo.numerator} * step.denominator +
                                    steps * step.numerator * std::uint64_t{lo.denominator};
    const Fraction f = reduced(numerator, std::uint64_t{lo.denominator} * step.denominator);
    return f.seconds() > hi.seconds() ? hi : f;
  }
  // A stepwise range with a zero step also ends up here and is treated as continuous.
  const Fraction f = simplestFraction(wanted, std::min(wanted * 1.0015, hi.seconds()));
  return f.seconds() > hi.seconds() ? hi : f;
}

}  // namespace

std::optional<std::size_t> chooseFormat(const std::vector<FormatCandidate>& candidates, int width,
                                        int height, double minFrameInterval) {
  const long long wantedArea = static_cast<long long>(width) * height;
  // The smaller tuple wins, and a later field counts only when all earlier ones are equal. For
  // 640x360, both 640x480 and 1280x720 are in size class 1, so the proportions decide for 1280x720
  // although its area is further off.
  auto key = [&](const FormatCandidate& c) {
    int sizeClass = 2;
    if (c.width == width && c.height == height)
      sizeClass = 0;
    else if (c.width >= width && c.height >= height)
      sizeClass = 1;
    const bool aspect = sameAspect(c.width, c.height, width, height);
    // An unknown interval (0) counts as fast enough. The 1% leeway lets 1/30 s pass when 0.0333 s
    // is asked.
    const bool fastEnough =
        c.fastestInterval <= 0 || c.fastestInterval <= minFrameInterval * 1.01;
    const long long areaDistance = std::llabs(static_cast<long long>(c.width) * c.height - wantedArea);
    return std::make_tuple(sizeClass, aspect ? 0 : 1, fastEnough ? 0 : 1, areaDistance,
                           conversionRank(c.format));
  };
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].width <= 0 || candidates[i].height <= 0) continue;
    // The strict comparison keeps the earlier candidate on a tie, so the device's own order
    // decides last.
    if (!best || key(candidates[i]) < key(candidates[*best])) best = i;
  }
  return best;
}

std::optional<Fraction> chooseInterval(const IntervalOffer& offer, double minFrameInterval) {
  if (offer.kind == IntervalOffer::Kind::kStepwise || offer.kind == IntervalOffer::Kind::kContinuous)
    return chooseFromRange(offer, minFrameInterval);
  // One pass finds both answers, so the list need not be sorted. With 1/30, 1/15 and 1/5 listed
  // and 0.0999 s asked, 1/5 is the only one long enough. An empty list leaves both unset.
  std::optional<Fraction> notShorter, longest;
  for (const Fraction& f : offer.discrete) {
    const double d = f.seconds();
    if (d <= 0) continue;
    if (!longest || d > longest->seconds()) longest = f;
    if (d >= minFrameInterval - kSlack && (!notShorter || d < notShorter->seconds())) notShorter = f;
  }
  return notShorter ? notShorter : longest;
}

double fastestInterval(const IntervalOffer& offer) {
  if (offer.kind == IntervalOffer::Kind::kStepwise || offer.kind == IntervalOffer::Kind::kContinuous)
    return offer.rangeMin.seconds();
  // Zero means nothing found yet, and is also the answer when no usable interval is listed.
  double fastest = 0;
  for (const Fraction& f : offer.discrete) {
    const double d = f.seconds();
    if (d > 0 && (fastest == 0 || d < fastest)) fastest = d;
  }
  return fastest;
}

Fraction simplestFraction(double low, double high) {
  // Written as negations so that NaN is turned away too.
  if (!(low > 0) || !(high >= low) || !std::isfinite(high)) return {1, 1};
  // Every denominator in turn: the first with a numerator inside the window. The
  // window is never narrower than 1e-6 of its value here, so this ends soon.
  for (std::uint64_t q = 1; q <= 1000000; ++q) {
    // The smallest numerator that reaches low. The slack absorbs rounding: a product just above 1
    // must still give 1, not 2.
    const double p = std::ceil(low * static_cast<double>(q) - kSlack);
    if (p < 1 || p > UINT32_MAX) continue;
    if (p / static_cast<double>(q) <= high + kSlack) return reduced(static_cast<std::uint64_t>(p), q);
  }
  // Reached when no denominator fits, as for 1e-9 s; rounding to microseconds with a floor of 1
  // keeps the result above zero.
  const double micro = std::min(std::max(std::round(low * 1e6), 1.0), 1e15);
  return reduced(static_cast<std::uint64_t>(micro), 1000000);
}

int fitToRange(int requested, int min, int max, int step) {
  if (max < min) return min;
  int v = std::clamp(requested, min, max);
  if (step > 1) {
    // Steps count from min, not from zero, and round to the nearest: 643 with min 16 and step 8
    // gives (627 + 4) / 8 = 78 steps, so 640. Rounding up can pass max, hence the step back below.
    v = min + ((v - min + step / 2) / step) * step;
    if (v > max) v -= step;
  }
  return v;
}

}  // namespace capture
}  // namespace Vesto
