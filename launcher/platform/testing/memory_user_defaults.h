#pragma once
// MemoryUserDefaults: UserDefaults for tests, kept in memory. `failWrites` makes
// setBool() fail (and store nothing), as a full or read-only disk would.
// Requires: one thread at a time.

#include <map>
#include <optional>
#include <string>

#include "launcher/platform/user_defaults.h"

namespace zevo::testing {

class MemoryUserDefaults final : public UserDefaults {
 public:
  std::optional<bool> boolForKey(const std::string& key) const override;
  bool setBool(const std::string& key, bool value) override;

  bool failWrites = false;
  int writes = 0;                       // successful setBool() calls
  std::map<std::string, bool> values;   // what is stored; tests may preset it
};

}  // namespace zevo::testing
