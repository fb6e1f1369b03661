#pragma once
// PackageDirectory: where the updater keeps downloaded update packages, a
// directory of the user's own ("the user's temporary directory").
//
// Promises: ensure() gives the directory's path once it exists and is safe to
// write into (made when missing), or nothing and the reason in `error`; it looks
// again at every call, since a temporary directory can be cleaned out meanwhile.
// Requires: main thread only.

#include <optional>
#include <string>

namespace zevo {

class PackageDirectory {
 public:
  virtual ~PackageDirectory() = default;
  virtual std::optional<std::string> ensure(std::string* error) = 0;
};

}  // namespace zevo
