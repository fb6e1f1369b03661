#pragma once
// Test helpers: bundles built in a private temporary directory, a recording
// program for them, and polling with a deadline for real processes. The files,
// Info.plist texts, temporary directories and the wait come from the shared test
// support (testing/). Header-only; used by the zevolib tests only.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/real_wait.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace zevolib::testing {

// A shell script that records its arguments (NUL-separated) in <bundle>/args,
// then its pid (a line) in <bundle>/pid, and stays running as itself ("sh
// <script> ARGS...", the bundle's application) by waiting on the FIFO
// <bundle>/hold that makeBundle creates. It never forks, so no short-lived copy
// of it shows up among the bundle's processes.
inline const char* kRecordingScript =
    "#!/bin/sh\n"
    "case \"$0\" in */*) b=\"${0%/*}/../..\" ;; *) b=../.. ;; esac\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$b/args\"\n"
    "echo $$ > \"$b/pid\"\n"
    "exec 3<> \"$b/hold\"\n"
    "read x <&3\n";

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  zevo::testing::writeFile(path, text, mode);
}

inline std::string readFile(const std::string& path) { return zevo::testing::readFile(path); }

inline std::string infoPlist(const std::string& id, const std::string& executable) {
  return zevo::testing::infoPlist({{"CFBundleIdentifier", id}, {"CFBundleExecutable", executable}});
}

// Creates <path>/Contents/Info.plist and, unless program is empty,
// <path>/Contents/MacOS/<executable> with that text (mode 0755) and the
// recording script's FIFO.
inline std::string makeBundle(const std::string& path, const std::string& id,
                              const std::string& executable = "run",
                              const std::string& program = kRecordingScript) {
  writeFile(path + "/Contents/Info.plist", infoPlist(id, executable));
  if (!program.empty()) writeFile(path + "/Contents/MacOS/" + executable, program, 0755);
  if (!program.empty()) mkfifo((path + "/hold").c_str(), 0600);
  return path;
}

// A bundle whose main executable, Contents/MacOS/ZEVO, is a compiled program (a
// copy of sleep), with a Contents/Resources/ZEVO.conf.
inline std::string makeCompiledBundle(const std::string& path, const std::string& id) {
  makeBundle(path, id, "ZEVO", "");
  std::filesystem::create_directories(path + "/Contents/MacOS");
  std::filesystem::copy_file("/bin/sleep", path + "/Contents/MacOS/ZEVO");
  chmod((path + "/Contents/MacOS/ZEVO").c_str(), 0755);
  writeFile(path + "/Contents/Resources/ZEVO.conf", "[Launch]\nserver=a.example\n");
  return path;
}

// The recording script with another "#!" line.
inline std::string recordingScriptRunBy(const std::string& shebangLine) {
  const std::string script = kRecordingScript;
  return shebangLine + "\n" + script.substr(script.find('\n') + 1);
}

using zevo::testing::TempDir;

// Polls until done() or 10 seconds have passed.
inline bool waitFor(const std::function<bool()>& done) {
  return zevo::testing::waitReal(done, std::chrono::seconds(10));
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Whether the recording script of the bundle has written its pid.
inline bool pidWritten(const std::string& bundle) {
  std::string text = readFile(bundle + "/pid");
  return !text.empty() && text.back() == '\n';
}

// The arguments the recording script of the bundle was started with.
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

// Processes a test starts itself, with standard output to /dev/null: each is
// killed and reaped when the object goes (or when the test reaps it itself).
class TestProcesses {
 public:
  TestProcesses() = default;
  TestProcesses(const TestProcesses&) = delete;
  TestProcesses& operator=(const TestProcesses&) = delete;
  ~TestProcesses() { killAll(); }

  // Runs `program` with `argv` (argv[0] included), in `cwd` when given, with the
  // caller's environment or `env`; -1 when it could not be started.
  pid_t spawn(const std::string& program, std::vector<std::string> argv, const std::string& cwd = "",
              const std::vector<std::string>* env = nullptr) {
    std::vector<char*> rawArgv, rawEnv;
    for (std::string& a : argv) rawArgv.push_back(a.data());
    rawArgv.push_back(nullptr);
    std::vector<std::string> envCopy = env ? *env : std::vector<std::string>{};
    for (std::string& e : envCopy) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // viewers print the files
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, rawArgv.data(), env ? rawEnv.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    pids_.push_back(pid);
    return pid;
  }

  // Whether the process still runs (an ended one is reaped here).
  bool running(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) return true;
    std::erase(pids_, pid);
    return false;
  }

  // Waits for the process to end; its wait status.
  int reap(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) status = -1;
    std::erase(pids_, pid);
    return status;
  }

  void killAll() {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pids_.clear();
  }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace zevolib::testing
