#pragma once
// RecordingSystemLog: a SystemLog for tests that keeps every line in memory.
// Thread-safe, like the real one.

#include <mutex>
#include <string>
#include <vector>

#include "launcher/platform/system_log.h"

namespace zevo::testing {

class RecordingSystemLog final : public SystemLog {
 public:
  void write(const std::string& line) override;

  std::vector<std::string> lines() const;
  // True when some line contains `text`.
  bool contains(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace zevo::testing
