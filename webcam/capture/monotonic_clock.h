#pragma once
// The clock of every frame time in the capture layer: CLOCK_MONOTONIC in seconds,
// the clock V4L2 drivers stamp their buffers with.

#include <time.h>

namespace Vesto {
namespace capture {

inline double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace capture
}  // namespace Vesto
