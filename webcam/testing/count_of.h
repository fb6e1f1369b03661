#pragma once
// countOf: how many times `what` occurs in `text` (a log, say), occurrences that
// overlap counted each.

#include <cstddef>
#include <string>

namespace Vesto {
namespace testing {

inline std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace testing
}  // namespace Vesto
