/*
 * Keeps booleans in a map: an absent key reads as nullopt, not false, and storing an unchanged
 * value still counts as a write.
 */
#include "launcher/platform/testing/memory_user_defaults.h"

namespace zevo::testing {

std::optional<bool> MemoryUserDefaults::boolForKey(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool MemoryUserDefaults::setBool(const std::string& key, bool value) {
  if (failWrites) return false;
  values[key] = value;
  ++writes;
  return true;
}

}  // namespace zevo::testing
