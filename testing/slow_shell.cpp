/*
 * Writes the delaying `sh` and swaps PATH in and out around a test.
 */
#include "testing/slow_shell.h"

#include <stdlib.h>

#include "testing/files.h"

namespace zevo::testing {

std::filesystem::path writeSlowShell(const std::filesystem::path& dir, const std::string& delay) {
  std::filesystem::create_directories(dir);
  writeFile(dir / "sh", "#!/bin/sh\nsleep " + delay + "\nPATH=/usr/bin:/bin exec /bin/sh \"$@\"\n", 0755);
  return dir;
}

ScopedPath::ScopedPath(const std::string& path) {
  // Copied, because setenv may invalidate getenv's pointer; unset stays distinct from empty.
  if (const char* old = getenv("PATH")) old_ = old;
  setenv("PATH", path.c_str(), 1);
}

ScopedPath::~ScopedPath() {
  if (old_) {
    setenv("PATH", old_->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

}  // namespace zevo::testing
