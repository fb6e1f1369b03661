#pragma once
// Which bundle's application a process is.
//
// A process is the application of a bundle when
//  - its executable is the bundle's main executable,
//    Contents/MacOS/<CFBundleExecutable> (resolved; a program that was deleted or
//    replaced since it started still counts by the path it ran from), or
//  - the main executable is a script, the process's executable is the program
//    that the script's "#!" line makes run it (shebang.h; env looked up through
//    the process's PATH), and the script's path (resolved against the process's
//    current working directory) is its second command-line word, or the word
//    right after the words the "#!" line adds ("#!/bin/sh -e" runs
//    "sh -e <script>").
// Nothing else: a program that merely names a file of a bundle (a viewer, an
// editor, the interpreter with other options) is no bundle's application. When
// several nested bundles would fit, the innermost wins.
//
// One ApplicationMatcher serves one scan: it reads each bundle's Info.plist and
// "#!" line once. Not thread-safe; use one per thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zevolib/shebang.h"

namespace zevolib {

struct ApplicationOf {
  std::string bundlePath;
  std::string identifier;  // the bundle's CFBundleIdentifier
};

class ApplicationMatcher {
 public:
  // `procDir` is "/proc/<pid>"; nothing when the process is no bundle's
  // application (or is gone).
  std::optional<ApplicationOf> applicationOf(const std::string& procDir);

 private:
  struct Bundle {
    std::string identifier;      // empty: no usable Info.plist
    std::string mainExecutable;  // resolved; empty when the bundle names none
    std::optional<Shebang> shebang;
  };
  const Bundle& bundle(const std::string& path);
  bool runsScript(const std::string& procDir, const std::string& executable, const std::vector<std::string>& words,
                  size_t scriptWord, const Shebang& shebang);

  std::map<std::string, Bundle> bundles_;
};

}  // namespace zevolib
