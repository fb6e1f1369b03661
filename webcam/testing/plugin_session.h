#pragma once
// A C++ convenience over the test host for GoogleTest suites: one started
// plug-in session in a temporary working directory (where "VWebcamPlugin.log"
// goes), and primitive calls the way the VM makes them.
//
// Promises: the constructor creates the host, loads the plug-in (`pluginPath`,
// or the plug-in code linked into the test program when null), hands it the
// table and calls initialiseModule; the destructor calls shutdownModule, goes
// back to the previous directory and removes the temporary one.
// Requires: one session at a time per process.

#include <cstdint>
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "webcam/testing/test_vm.h"

namespace Vesto {
namespace testing {

struct PrimitiveResult {
  bool failed;
  size_t depth;  // stack depth after the call (receiver and arguments were pushed)
  sqInt top;     // the stack's top after the call
};

class PluginSession {
 public:
  explicit PluginSession(const char* pluginPath, bool start = true) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) previousDir_ = cwd;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vwebcam-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) dir_ = buffer.data();
    if (!dir_.empty() && chdir(dir_.c_str()) != 0) dir_.clear();
    vm_ = testvm_create();
    loaded_ = testvm_load_plugin(vm_, pluginPath) != 0;
    if (loaded_) interpreterAnswer_ = testvm_set_interpreter(vm_);
    if (loaded_ && start) {
      testvm_call(vm_, "initialiseModule");
      started_ = true;
    }
  }

  ~PluginSession() {
    if (started_) testvm_call(vm_, "shutdownModule");
    testvm_destroy(vm_);
    if (!previousDir_.empty() && chdir(previousDir_.c_str()) != 0) std::perror("chdir");
    if (!dir_.empty()) removeDirectory(dir_);
  }

  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  TestVM* vm() const { return vm_; }
  bool loaded() const { return loaded_; }
  sqInt interpreterAnswer() const { return interpreterAnswer_; }
  const std::string& dir() const { return dir_; }
  void markStopped() { started_ = false; }

  // Pushes a receiver (nil) and the arguments, calls the primitive, and reports.
  // The stack is emptied first.
  PrimitiveResult call(const char* primitive, std::initializer_list<sqInt> arguments) {
    testvm_clear_stack(vm_);
    testvm_push(vm_, receiver());
    for (sqInt argument : arguments) testvm_push(vm_, argument);
    testvm_call(vm_, primitive);
    return {testvm_failed(vm_) != 0, testvm_stack_depth(vm_), testvm_stack_value(vm_, 0)};
  }

  template <class F>
  F symbol(const char* name) {
    return reinterpret_cast<F>(testvm_symbol(vm_, name));
  }

  sqInt receiver() const { return testvm_nil(vm_); }
  sqInt nil() const { return testvm_nil(vm_); }
  sqInt integer(sqInt value) const { return testvm_integer(vm_, value); }
  sqInt string(const std::string& text) const { return testvm_new_bytes(vm_, "String", text.data(), text.size()); }
  sqInt bytes(const void* data, size_t size) const { return testvm_new_bytes(vm_, "ByteArray", data, size); }
  sqInt byteArray(size_t size) const { return testvm_new_object(vm_, "ByteArray", size); }
  sqInt handle() const { return byteArray(sizeof(void*)); }
  // A camera parameter record (version, width, height, fps) as a ByteArray of
  // `size` bytes (20 is the record's own size; shorter ones are cut).
  sqInt params(int32_t version, int32_t width, int32_t height, double fps, size_t size = 20) const {
    std::vector<uint8_t> record(size < 20 ? 20 : size);
    std::memcpy(&record[0], &version, 4);
    std::memcpy(&record[4], &width, 4);
    std::memcpy(&record[8], &height, 4);
    std::memcpy(&record[12], &fps, 8);
    return bytes(record.data(), size);
  }

  // A new feedback channel that signals semaphore `semaphore`: its handle.
  sqInt feedbackChannel(sqInt semaphore) {
    sqInt channel = handle();
    call("primitiveCreateFeedbackChannel", {channel, integer(semaphore)});
    return channel;
  }
  // Reads and pops every event the channel holds now: how many there were.
  int drainEvents(sqInt channel) {
    int n = 0;
    while (call("primitiveFeedbackChannelReadEvent", {channel}).top != nil()) {
      call("primitiveFeedbackChannelPopEvent", {channel});
      ++n;
    }
    return n;
  }

  bool isInteger(sqInt oop, sqInt value) const {
    return testvm_is_integer(oop) && testvm_integer_value(oop) == value;
  }
  std::string text(sqInt oop) const {
    return std::string(static_cast<const char*>(testvm_bytes(vm_, oop)), testvm_byte_size(vm_, oop));
  }

  // The log file's content, after flushing the plug-in's log stream.
  std::string rawLog() {
    if (auto flush = symbol<void (*)(void)>("vLogFlush")) flush();
    std::ifstream in(dir_ + "/VWebcamPlugin.log");
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // The same with the time text cut from the start of every line, so that tests
  // match lines whatever the time ("\n :  message" is an info line, "\nmessage"
  // an error or trace line).
  std::string log() { return withoutTimes(rawLog()); }

  static std::string withoutTimes(const std::string& text) {
    std::string result;
    for (size_t at = 0; at < text.size(); ++at) {
      result += text[at];
      if (text[at] == '\n' && isTimeText(text, at + 1)) at += 24;
    }
    return result;
  }

  // Whether the 24 characters at `at` are a time text as ctime_r writes it
  // ("Sun Jan  3 17:08:23 2027").
  static bool isTimeText(const std::string& text, size_t at) {
    if (text.size() < at + 24) return false;
    const char* shape = "Aaa Aaa _9 99:99:99 9999";
    for (size_t i = 0; i < 24; ++i) {
      char c = text[at + i];
      bool ok = false;
      switch (shape[i]) {
        case 'A': ok = c >= 'A' && c <= 'Z'; break;
        case 'a': ok = c >= 'a' && c <= 'z'; break;
        case '9': ok = c >= '0' && c <= '9'; break;
        case '_': ok = c == ' ' || (c >= '0' && c <= '9'); break;
        default: ok = c == shape[i];
      }
      if (!ok) return false;
    }
    return true;
  }

  // What the log gained since the last call of newLog().
  std::string newLog() {
    std::string all = log();
    std::string fresh = all.size() >= seen_ ? all.substr(seen_) : all;
    seen_ = all.size();
    return fresh;
  }

 private:
  static void removeDirectory(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") std::remove((path + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(path.c_str());
  }

  TestVM* vm_ = nullptr;
  bool loaded_ = false;
  bool started_ = false;
  sqInt interpreterAnswer_ = 0;
  std::string previousDir_;
  std::string dir_;
  size_t seen_ = 0;
};

}  // namespace testing
}  // namespace Vesto
