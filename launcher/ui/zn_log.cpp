#include "launcher/ui/zn_log.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "launcher/platform/system_log.h"
#include "launcher/platform/ui.h"
#include "launcher/utf8.h"

namespace zevo {
namespace {

ZNLog* logInstance = nullptr;

std::string formatTime(RunLoop::TimePoint t, const char* pattern) {
  std::time_t secs = RunLoop::Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// The window's stamp: "dd/MM/yyyy HH:mm:ss", local time.
std::string windowStamp(RunLoop::TimePoint t) { return formatTime(t, "%d/%m/%Y %H:%M:%S"); }
// The system log's default date form.
std::string systemStamp(RunLoop::TimePoint t) { return formatTime(t, "%Y-%m-%d %H:%M:%S %z"); }

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ZNLog::ZNLog(Ui& ui, SystemLog& systemLog, std::string logFilePath, Hooks hooks)
    : ui_(ui), systemLog_(systemLog), logFilePath_(std::move(logFilePath)), hooks_(std::move(hooks)) {
  if (!hooks_.now) hooks_.now = [] { return RunLoop::Clock::now(); };
  logInstance = this;
  std::string previous = readWholeFile(logFilePath_);
  if (isValidUtf8(previous)) txtLog_ = std::move(previous);
  ui_.setLogWindowActions({[this] { cmdCopyToClipboard_Click(); }, [this] { cmdClearLog_Click(); }});
  ui_.setLogWindowText(txtLog_);
  openStream(/*truncate=*/false);
}

ZNLog::~ZNLog() {
  if (logStream_) std::fclose(logStream_);
  if (logInstance == this) logInstance = nullptr;
}

ZNLog* ZNLog::instance() { return logInstance; }

void ZNLog::log(std::string_view format, std::initializer_list<FormatArg> args) {
  if (logInstance) logInstance->logArgs(format, args, false);
}

void ZNLog::DebugLog(std::string_view format, std::initializer_list<FormatArg> args) {
  if (logInstance) logInstance->logArgs(format, args, true);
}

void ZNLog::Console(std::string_view format, std::initializer_list<FormatArg> args) {
  if (logInstance) logInstance->systemLog_.write(formatText(format, args));
}

void ZNLog::Show() {
  if (logInstance) logInstance->ui_.showLogWindow();
}

void ZNLog::logArgs(std::string_view format, std::initializer_list<FormatArg> args, bool debug) {
  const std::string message = formatText(format, args);
  const auto now = hooks_.now();
  systemLog_.write(formatText("%@ %@", {systemStamp(now), message}));
  if (debug && !(hooks_.debugEnabled && hooks_.debugEnabled())) return;

  std::string line = formatText("%@ %@ %@\n", {windowStamp(now), debug ? "Debug" : "Log  ", message});
  txtLog_ += line;
  ui_.appendLogWindowText(line);
  if (logStream_) {
    std::fwrite(message.data(), 1, message.size(), logStream_);
    std::fputc('\n', logStream_);
    std::fflush(logStream_);
  }
}

void ZNLog::openStream(bool truncate) {
  if (logStream_) std::fclose(logStream_);
  logStream_ = std::fopen(logFilePath_.c_str(), truncate ? "wb" : "ab");
}

void ZNLog::clearLog() {
  txtLog_.clear();
  ui_.setLogWindowText(txtLog_);
  openStream(/*truncate=*/true);
}

void ZNLog::cmdCopyToClipboard_Click() {
  ui_.setClipboardText(txtLog_);
  ui_.MsgBox("Log has been copied to the clipboard.");
}

void ZNLog::cmdClearLog_Click() {
  if (!ui_.confirm("Sure you want to clear the log?")) return;
  clearLog();
}

}  // namespace zevo
