#pragma once
// FixedClock: a Clock for tests that shows whatever `time` holds.

#include "launcher/platform/clock.h"

namespace zevo::testing {

class FixedClock final : public Clock {
 public:
  FixedClock() = default;
  explicit FixedClock(LocalTime t) : time(t) {}
  LocalTime localNow() const override { return time; }

  LocalTime time;
};

}  // namespace zevo::testing
