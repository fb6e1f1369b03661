#include "webcam/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "webcam/capture/monotonic_clock.h"
#include "webcam/plugin_api.h"

namespace Vesto {
namespace {

std::atomic<int32_t> gVerbosity{0};
// Guarded by logMutex().
std::string gFileName;
std::ofstream* gpFileStream = nullptr;
char cached_log_time[26] = {};
bool gTimeCached = false;
double gTimeCachedAt = 0;  // on the monotonic clock
LogClocks gClocks;

const char* shownName(const std::string& name) { return name.empty() ? "cerr" : name.c_str(); }

constexpr size_t kFormatBufferSize = 10000;
const char kFormatFailure[] = "[[** vvprintf() failure... exceeded buffer size of 10KB **]]";

std::time_t calendarNow() { return std::time(nullptr); }

// Refreshes the time text when it is a second old or was never set. The caller
// holds logMutex().
void refreshLogTime() {
  double now = gClocks.monotonicSeconds ? gClocks.monotonicSeconds() : capture::monotonicSeconds();
  if (gTimeCached && now - gTimeCachedAt < 1.0) return;
  std::time_t calendar = gClocks.calendarTime ? gClocks.calendarTime() : calendarNow();
  char text[26] = {};
  if (ctime_r(&calendar, text) == nullptr) return;
  text[24] = '\0';
  std::memcpy(cached_log_time, text, sizeof cached_log_time);
  gTimeCached = true;
  gTimeCachedAt = now;
}

}  // namespace

std::ostream& verr() {
  static std::ostream* stream = new std::ostream(nullptr);  // no destination until vInitLogging
  return *stream;
}

std::ostream& vnull() {
  static std::ostream* stream = new std::ostream(nullptr);
  return *stream;
}

std::recursive_mutex& logMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

LogLine::LogLine(std::ostream* stream, Shape shape) : stream_(stream) {
  if (!stream_) return;
  lock_ = std::unique_lock<std::recursive_mutex>(logMutex());
  *stream_ << std::endl;
  if (shape == Shape::Trace) return;
  refreshLogTime();
  *stream_ << cached_log_time;
  if (shape == Shape::Info) *stream_ << " :  ";
}

LogLine& LogLine::operator<<(const char* text) {
  if (stream_) *stream_ << (text ? text : "(null)");
  return *this;
}

LogLine vLog() { return LogLine(&verr(), LogLine::Shape::Info); }

LogLine vLog(int32_t level) {
  if (gVerbosity.load() < level) return LogLine(nullptr, LogLine::Shape::Info);
  return vLog();
}

LogLine vLogError() { return LogLine(&verr(), LogLine::Shape::Error); }
LogLine vLogTrace() { return LogLine(&verr(), LogLine::Shape::Trace); }

void vLogToFile(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (fileName == gFileName) return;
  // Written while the old destination is still attached, so the old log ends by naming its
  // successor.
  vLogTrace() << "Changing error output from: " << shownName(gFileName) << "  to: "
              << shownName(fileName);
  gFileName = fileName;
  if (gpFileStream) {
    // Detached first, so that verr never points at the buffer of a deleted stream.
    verr().rdbuf(std::cerr.rdbuf());
    gpFileStream->close();
    delete gpFileStream;
    gpFileStream = nullptr;
  }
  if (fileName.empty()) return;
  auto* file = new std::ofstream(fileName, std::ios::out | std::ios::app);
  if (!file->is_open()) {
    // Losing every later line silently helps nobody: stay on standard error, say
    // so, and let a later switch to the same name try again.
    delete file;
    gFileName.clear();
    verr().rdbuf(std::cerr.rdbuf());
    vLogError() << "Cannot open log file " << fileName << "; logging stays on cerr";
    return;
  }
  gpFileStream = file;
  verr().rdbuf(file->rdbuf());
  vLogTrace() << "Error output changed to: " << fileName;
}

void setLogClocks(LogClocks clocks) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  gClocks = clocks;
  gTimeCached = false;
}

}  // namespace Vesto

using namespace Vesto;

extern "C" {

void vInitLogging(void) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (gpFileStream) {
    gpFileStream->close();
    delete gpFileStream;
    gpFileStream = nullptr;
  }
  gFileName.clear();
  verr().rdbuf(std::cerr.rdbuf());
  gVerbosity = 0;
}

void vShutdownLogging(void) {
  vLogFlush();
  Vesto::vLogToFile(std::string());
}

// The returned text belongs to the calling thread, whose next call overwrites it.
const char* vTime(void) {
  // The cached text is refreshed as lines are written; each caller gets its own copy.
  thread_local char copy[26];
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  std::memcpy(copy, cached_log_time, sizeof copy);
  return copy;
}

int32_t vGetLogVerbosity(void) { return gVerbosity.load(); }

void vSetLogVerbosity(int32_t level) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  // Logged before the change, so that the old level can be shown, and without a level, so that the
  // verbosity cannot hide it.
  vLog() << "changing log verbosity from: " << gVerbosity.load() << "  to: " << level << std::flush;
  gVerbosity = level;
}

void vLogFromC(const char* text) { vLog() << text << std::flush; }

void vLogResultFromC(const char* text, int32_t result) { vLog() << text << result << std::flush; }

void vvprintf(const char* format, va_list args) {
  char buffer[kFormatBufferSize];
  int n = format ? std::vsnprintf(buffer, sizeof buffer, format, args) : -1;
  // vsnprintf returns the length needed without the terminator: 9999 fits the 10000 bytes, 10000
  // is replaced by the failure text, and so is a null format.
  const char* text = (n < 0 || static_cast<size_t>(n) >= sizeof buffer) ? kFormatFailure : buffer;
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  // Adds no newline or time, so the text continues the current line.
  verr() << text;
}

void vLogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vvprintf(format, args);
  va_end(args);
}

void vLogToFile(const char* fileName) { Vesto::vLogToFile(std::string(fileName ? fileName : "")); }

void vLogFlush(void) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  verr().flush();
}

}  // extern "C"
