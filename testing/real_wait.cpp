/*
 * Polls a condition against a steady-clock deadline, testing it before the clock, so even a zero
 * timeout gets one check.
 */
#include "testing/real_wait.h"

#include <thread>

namespace zevo::testing {

bool waitReal(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zevo::testing
