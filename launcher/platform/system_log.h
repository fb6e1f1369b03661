#pragma once
// SystemLog: the system's log (syslog on Linux), and the "system console" for
// diagnostics that go nowhere else. Thread-safe.

#include <string>

namespace zevo {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(const std::string& line) = 0;
};

}  // namespace zevo
