#pragma once
// Test helpers: bundles built in a private temporary directory, a recording
// program for them, and polling with a deadline for real processes. The files,
// Info.plist texts and temporary directories come from the shared test support
// (testing/). Header-only; used by the zevolib tests only.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/bundle_writer.h"
#include "testing/files.h"

namespace zevolib::testing {

// A shell script that records its arguments (NUL-separated) in <bundle>/args,
// then its pid (a line) in <bundle>/pid, and stays running as "tail <script> -f"
// (so its second word stays inside the bundle). It never forks, so no short-lived
// copy of it shows up among the bundle's processes.
inline const char* kRecordingScript =
    "#!/bin/sh\n"
    "b=\"${0%/Contents/MacOS/*}\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$b/args\"\n"
    "echo $$ > \"$b/pid\"\n"
    "exec tail \"$0\" -f > /dev/null\n";

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  zevo::testing::writeFile(path, text, mode);
}

inline std::string readFile(const std::string& path) { return zevo::testing::readFile(path); }

inline std::string infoPlist(const std::string& id, const std::string& executable) {
  return zevo::testing::infoPlist({{"CFBundleIdentifier", id}, {"CFBundleExecutable", executable}});
}

// Creates <path>/Contents/Info.plist and, unless program is empty,
// <path>/Contents/MacOS/<executable> with that text (mode 0755).
inline std::string makeBundle(const std::string& path, const std::string& id,
                              const std::string& executable = "run",
                              const std::string& program = kRecordingScript) {
  writeFile(path + "/Contents/Info.plist", infoPlist(id, executable));
  if (!program.empty()) writeFile(path + "/Contents/MacOS/" + executable, program, 0755);
  return path;
}

// Polls until done() or about 10 seconds have passed.
inline bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The arguments the recording script of the bundle was started with.
inline bool pidWritten(const std::string& bundle) {
  std::string text = readFile(bundle + "/pid");
  return !text.empty() && text.back() == '\n';
}

inline std::vector<std::string> recordedArguments(const std::string& bundle) {
  std::vector<std::string> args;
  if (!waitFor([&] { return pidWritten(bundle); })) return {"<never started>"};
  std::string data = readFile(bundle + "/args");
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\0') {
      args.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

inline pid_t recordedPid(const std::string& bundle) {
  if (!waitFor([&] { return pidWritten(bundle); })) return -1;
  return pid_t(atoi(readFile(bundle + "/pid").c_str()));
}

inline std::string makeTempDir() {
  char tmpl[] = "/tmp/zevolib-test-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  return tmpl;
}

}  // namespace zevolib::testing
