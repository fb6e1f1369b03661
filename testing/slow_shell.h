#pragma once
// A client slow to show its program, for tests of launches: writeSlowShell makes
// a directory holding `sh`, a stand-in for the shell that waits `delay` and then
// runs the real one with PATH=/usr/bin:/bin. With that directory first in PATH
// (ScopedPath), a script whose "#!" line is "#!/usr/bin/env sh" first shows as
// env, then as the stand-in, and only after the delay as the shell running the
// script, which is when /proc shows it as the bundle's application.

#include <filesystem>
#include <optional>
#include <string>

namespace zevo::testing {

// Writes <dir>/sh; `delay` is what sleep(1) takes ("0.5"). Returns `dir`.
std::filesystem::path writeSlowShell(const std::filesystem::path& dir, const std::string& delay);

// Sets PATH for its lifetime (the programs this process starts inherit it), then
// puts back what was there.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace zevo::testing
