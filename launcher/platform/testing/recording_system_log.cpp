/*
 * Collects lines in a vector under one mutex that each method takes, so a test may look while
 * other threads write.
 */
#include "launcher/platform/testing/recording_system_log.h"

namespace zevo::testing {

void RecordingSystemLog::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> RecordingSystemLog::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied under the lock, so later writes do not disturb the caller's list.
  return lines_;
}

bool RecordingSystemLog::contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void RecordingSystemLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace zevo::testing
