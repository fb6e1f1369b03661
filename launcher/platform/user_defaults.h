#pragma once
// UserDefaults: the user's persistent launcher preferences (booleans by key).
// Promises: a value written is read back by a later process; a write replaces the
// stored file atomically, so a crash never leaves it half written.

#include <optional>
#include <string>

namespace zevo {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The stored value, or nothing when the key was never written.
  virtual std::optional<bool> boolForKey(const std::string& key) const = 0;
  // Stores the value; false when it could not be written.
  virtual bool setBool(const std::string& key, bool value) = 0;
};

}  // namespace zevo
