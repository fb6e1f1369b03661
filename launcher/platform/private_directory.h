#pragma once
// Private directories of the launcher's user under a directory that others share
// (/tmp): the single-instance socket's directory and the update packages' one.
//
// Promises: ensurePrivateDirectory makes the directory (mode 0700) when it is
// missing and accepts it only when it is a real directory (not a symbolic link),
// owned by the effective user, and closed to group and others; otherwise it gives
// false and the reason in `error`, and nothing should be put there (another user
// could read or replace it). Only the last component is made; its parent must
// exist.
// PrivateTemporaryDirectory is the PackageDirectory of the launcher: by default
// "zevo-<uid>" under userTemporaryBase().

#include <string>

#include "launcher/platform/package_directory.h"

namespace zevo {

// $TMPDIR when it is set and not empty, else "/tmp".
std::string userTemporaryBase();

bool ensurePrivateDirectory(const std::string& path, std::string* error);

class PrivateTemporaryDirectory final : public PackageDirectory {
 public:
  // userTemporaryBase() + "/zevo-<uid>".
  static std::string defaultPath();

  explicit PrivateTemporaryDirectory(std::string path = defaultPath()) : path_(std::move(path)) {}
  std::optional<std::string> ensure(std::string* error) override;
  std::vector<std::string> removeLeftovers(const std::vector<std::string>& offered) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zevo
