#include "launcher/ui/zn_log.h"

#include <fstream>
#include <sstream>

#include "launcher/platform/clock.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/ui.h"
#include "launcher/utf8.h"

namespace zevo {
namespace {

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string timeOfDay(const Clock::LocalTime& t) {
  return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

// The window's stamp: "dd/MM/yyyy HH:mm:ss", local time.
std::string windowStamp(const Clock::LocalTime& t) {
  return twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + std::to_string(t.year) + " " + timeOfDay(t);
}

// The system log's default date form: "yyyy-MM-dd HH:mm:ss +hhmm".
std::string systemStamp(const Clock::LocalTime& t) {
  long offset = t.utcOffsetSeconds / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " + timeOfDay(t) + " " +
         sign + twoDigits(int(offset / 60)) + twoDigits(int(offset % 60));
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ZNLog::ZNLog(Ui& ui, SystemLog& systemLog, Clock& clock, std::string logFilePath, Hooks hooks)
    : ui_(ui), systemLog_(systemLog), clock_(clock), logFilePath_(std::move(logFilePath)), hooks_(std::move(hooks)) {
  std::string previous = readWholeFile(logFilePath_);
  if (isValidUtf8(previous)) txtLog_ = std::move(previous);
  ui_.setLogWindowActions({[this] { cmdCopyToClipboard_Click(); }, [this] { cmdClearLog_Click(); }});
  ui_.setLogWindowText(txtLog_);
  openStream(/*truncate=*/false);
}

ZNLog::~ZNLog() {
  if (logStream_) std::fclose(logStream_);
}

void ZNLog::Console(std::string_view format, std::initializer_list<FormatArg> args) {
  systemLog_.write(formatText(format, args));
}

void ZNLog::Show() { ui_.showLogWindow(); }

void ZNLog::logArgs(std::string_view format, std::initializer_list<FormatArg> args, bool debug) {
  const std::string message = formatText(format, args);
  const Clock::LocalTime now = clock_.localNow();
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
