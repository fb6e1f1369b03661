#pragma once
// PackageDirectory: where the updater keeps downloaded update packages, a
// directory of the user's own ("the user's temporary directory").
//
// Promises: ensure() gives the directory's path once it exists and is safe to
// write into (made when missing), or nothing and the reason in `error`; it looks
// again at every call, since a temporary directory can be cleaned out meanwhile.
// removeLeftovers removes the partial downloads (partial_download.h) of every
// package not named in `offered`, only once the directory is safe to use, and
// gives the names of the files it removed (a directory that keeps none removes
// nothing).
// Requires: main thread only.

#include <optional>
#include <string>
#include <vector>

namespace zevo {

class PackageDirectory {
 public:
  virtual ~PackageDirectory() = default;
  virtual std::optional<std::string> ensure(std::string* error) = 0;
  virtual std::vector<std::string> removeLeftovers(const std::vector<std::string>& offered) {
    (void)offered;
    return {};
  }
};

}  // namespace zevo
