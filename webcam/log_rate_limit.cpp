/*
 * Counts occurrences and hands out the count once the interval has passed since the last line
 * written.
 */
#include "webcam/log_rate_limit.h"

#include "webcam/capture/monotonic_clock.h"

namespace Vesto {

LogRateLimit::LogRateLimit(double intervalSeconds, Clock clock)
    : interval_(intervalSeconds), clock_(clock ? std::move(clock) : Clock(capture::monotonicSeconds)) {}

uint64_t LogRateLimit::occurrence() {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  ++pending_;
  // Only a written line restarts the interval, so a steady stream of occurrences cannot postpone
  // the next one.
  if (written_ && now - lastWritten_ < interval_) return 0;
  written_ = true;
  lastWritten_ = now;
  const uint64_t n = pending_;
  pending_ = 0;
  return n;
}

std::string timesSuffix(uint64_t occurrences) {
  if (occurrences <= 1) return std::string();
  return " (" + std::to_string(occurrences) + " times since the last such line)";
}

}  // namespace Vesto
