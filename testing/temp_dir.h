#pragma once
// TempDir: a private directory for one test, made with mkdtemp under $TMPDIR (or
// /tmp) and removed with everything in it when the object goes.
// Promises: the directory exists (mode 0700) for the object's life; when it cannot
// be made the constructor throws std::runtime_error, so the test fails at once
// instead of writing somewhere shared.

#include <filesystem>
#include <string>
#include <string_view>

namespace zevo::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zevo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zevo::testing
