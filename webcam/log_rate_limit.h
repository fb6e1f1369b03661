#pragma once
// LogRateLimit: keeps a line that could be written for every frame to at most one
// a second. The first occurrence is written at once; those within the next second
// are counted, and the next line written carries their number.
//
//   if (uint64_t n = limit.occurrence()) vLogError() << "frame dropped" << timesSuffix(n);
//
// Promises: occurrence() may be called from any thread. It answers 0 when nothing
// is to be written now, else how many occurrences the line stands for (itself and
// the ones counted since the last line). timesSuffix(1) is empty, so a lone line
// reads as it always did.
// Requires: the clock is monotonic (default: the capture layer's clock, seconds).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Vesto {

class LogRateLimit {
 public:
  using Clock = std::function<double()>;
  explicit LogRateLimit(double intervalSeconds = 1.0, Clock clock = {});

  uint64_t occurrence();

 private:
  const double interval_;
  const Clock clock_;
  std::mutex mutex_;
  bool written_ = false;
  double lastWritten_ = 0;
  uint64_t pending_ = 0;
};

// " (N times since the last such line)" for N > 1, else "".
std::string timesSuffix(uint64_t occurrences);

}  // namespace Vesto
